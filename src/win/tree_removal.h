// Removing files and folders without ever following a link.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar::win {

struct DirEntry {
    std::string name;
    DWORD attributes = 0;
    DWORD reparse_tag = 0;  // meaningful with FILE_ATTRIBUTE_REPARSE_POINT
};

// The folder's entries without "." and ".."; false when it cannot be listed.
bool list_directory(std::string_view folder, std::vector<DirEntry>& entries);
// The same, always from the disk (list_directory may be replaced in tests).
bool list_directory_on_disk(std::string_view folder, std::vector<DirEntry>& entries);

// A directory to descend into: not a link (name-surrogate reparse point: junction, symbolic link).
bool is_real_directory(const DirEntry& entry);

// Removes one entry: a real directory with all its contents, a link as a link, anything
// else as a single file. Best effort: what cannot be removed stays.
void remove_entry(std::string_view parent, const DirEntry& entry);

// Removes a folder tree (the folder itself may be a link: then only the link goes). Best effort.
void remove_tree_no_follow(std::string_view folder);

#ifdef ZELVAR_DEV_BUILD
// Tests: replace the directory listing (Wine cannot make real links safely).
using DirectoryLister = std::function<bool(std::string_view folder, std::vector<DirEntry>& entries)>;
void set_directory_lister_for_tests(DirectoryLister lister);
#endif

}  // namespace zelvar::win
