// Folder listings and folder creation, with the system's own error codes.
#pragma once
#include <windows.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace zelvar::win {

// One entry of a folder listing, as the listing itself describes it (nothing is
// followed or opened to learn more).
struct DirEntry {
    std::wstring name;
    DWORD attributes = 0;
    DWORD reparse_tag = 0;  // meaningful when attributes has FILE_ATTRIBUTE_REPARSE_POINT
    FILETIME creation_time{};

    // A reparse point whose tag has the name-surrogate bit: symbolic links and junctions.
    bool is_link() const;
    // A folder that is not a link.
    bool is_real_directory() const;
};

struct DirListing {
    std::vector<DirEntry> entries;    // in listing order, without "." and ".."
    std::optional<Error> entry_error;  // set when the listing broke off after these entries
};

// The entries of a folder; an error when it cannot be listed at all.
Result<DirListing> list_directory(const std::wstring& dir);

// The entry for the path itself (not what a link points to); none when it cannot be read.
std::optional<DirEntry> entry_info(const std::wstring& path);

// CreateDirectoryW for the folder and every missing parent; an existing folder is fine.
Status create_directories(const std::wstring& dir);

// The path names something (file or folder); a link counts as what it points to.
bool path_exists(const std::wstring& path);
// DeleteFileW on the long-path form of the path.
Status delete_file(const std::wstring& path);
// Marks an open file (opened with DELETE access) for deletion with POSIX semantics, so that
// its name is free at once even while another program (a virus scanner) still holds it;
// the legacy delete-on-close where the volume has no such form.
bool mark_for_deletion(HANDLE file);
// Deletes a file that way (see mark_for_deletion); a link is never opened, it goes as itself.
Status delete_file_now(const std::wstring& path);
// RemoveDirectoryW on the long-path form: the folder goes only while it is empty.
Status remove_directory(const std::wstring& path);
// MoveFileExW without flags (same volume only, nothing replaced) on the long-path forms; the
// system's error code on failure.
std::expected<void, DWORD> move_path(const std::wstring& from, const std::wstring& to);

#ifdef ZELVAR_DEV_BUILD
// Tests only: sees and may change every listing (and entry_info, as a listing of one
// entry of the parent folder) before it is returned (Wine cannot
// make real links, so tests mark entries as links here).
using ListingHook = std::function<void(const std::wstring& dir, std::vector<DirEntry>& entries)>;
void set_listing_hook_for_tests(ListingHook hook);
#endif

}  // namespace zelvar::win
