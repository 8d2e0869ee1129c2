#include "win/tree_removal.h"

#include "core/win_path.h"
#include "win/unicode.h"
#include "win/long_path.h"

namespace zelvar::win {
namespace {

// Windows refuses to delete a read-only file or folder until the attribute is cleared; the
// application and users leave such entries in the install and its data folders.
void clear_read_only(const std::wstring& path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
    constexpr DWORD SETTABLE = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                               FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
    const DWORD kept = attributes & SETTABLE;
    ::SetFileAttributesW(path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

void remove_contents(std::string_view folder) {
    auto listing = list_directory(wide(folder));
    if (!listing) return;
    for (const auto& e : listing->entries) remove_entry(folder, e);
}

}  // namespace

void remove_entry(std::string_view parent, const DirEntry& entry) {
    const std::string path = path_join(parent, narrow(entry.name));
    const std::wstring w = long_path(path);
    if (entry.is_real_directory()) {
        clear_read_only(w, entry.attributes);
        remove_contents(path);
        (void)remove_directory(w);
    } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        (void)remove_directory(w);  // a directory link: only the link goes
    } else {
        if (!entry.is_link()) clear_read_only(w, entry.attributes);  // a link's target is not ours to change
        (void)delete_file(w);
    }
}

void remove_tree_no_follow(std::string_view folder) {
    auto parent = path_parent(folder);
    auto name = path_file_name(folder);
    if (!parent || !name) return;  // never a drive root
    auto self = entry_info(wide(path_join(*parent, *name)));
    if (!self) return;
    self->name = wide(*name);  // the entry as its parent lists it, never the parent itself
    remove_entry(*parent, *self);
}

}  // namespace zelvar::win
