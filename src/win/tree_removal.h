// Removing files and folders without ever following a link; read-only entries are
// removed too.
#pragma once
#include <string_view>

#include "win/file_system.h"

namespace zelvar::win {

// Removes one listed entry: a real directory with all its contents, a link as a link,
// anything else as a single file. Best effort: what cannot be removed stays.
void remove_entry(std::string_view parent, const DirEntry& entry);

// Removes a folder tree (the folder itself may be a link: then only the link goes). Best effort.
void remove_tree_no_follow(std::string_view folder);

}  // namespace zelvar::win
