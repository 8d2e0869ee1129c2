// Open handles that keep staged files and folders as they are: while held, a folder cannot
// be renamed or removed, and a file cannot be written, renamed or deleted, though it can
// still be read and a held program can still be started. An elevated process holds what it
// stages in the user's temporary folder until the program it starts has it, so that nothing
// the user's programs run can swap it in between.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "win/handles.h"

namespace zelvar::win {

class PathHold {
public:
    // Holds the folder against renaming and removal.
    Status hold_folder(const std::string& folder);
    // Holds the file against writes, renaming and deletion, once it is shown to hold exactly
    // `bytes` (what was just written there). Error: "the staged file is not what was written"
    // when it differs.
    Status hold_file_as_written(const std::string& path, std::span<const unsigned char> bytes);
    // Lets go of everything held.
    void release() { handles_.clear(); }
    bool holds_anything() const { return !handles_.empty(); }

private:
    std::vector<Handle> handles_;
};

}  // namespace zelvar::win
