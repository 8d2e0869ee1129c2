#include "win/tree_removal.h"

#include "core/win_path.h"
#include "win/handles.h"
#include "win/unicode.h"
#include "win/long_path.h"

namespace zelvar::win {

bool list_directory_on_disk(std::string_view folder, std::vector<DirEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data;
    FindHandle find(::FindFirstFileExW(long_path(path_join(folder, "*")).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0));
    if (!find) return false;
    do {
        std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        entries.push_back({narrow(name), data.dwFileAttributes,
                           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0});
    } while (::FindNextFileW(find.get(), &data));
    return true;
}

namespace {

#ifdef ZELVAR_DEV_BUILD
DirectoryLister& test_lister() {
    static DirectoryLister lister;
    return lister;
}
#endif

// Attributes and reparse tag of one path, not following it.
bool describe(std::string_view path, DirEntry& out) {
    WIN32_FIND_DATAW data;
    FindHandle find(::FindFirstFileExW(long_path(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) return false;
    out.attributes = data.dwFileAttributes;
    out.reparse_tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
    return true;
}

void remove_contents(std::string_view folder) {
    std::vector<DirEntry> entries;
    if (!list_directory(folder, entries)) return;
    for (const auto& e : entries) remove_entry(folder, e);
}

}  // namespace

bool list_directory(std::string_view folder, std::vector<DirEntry>& entries) {
#ifdef ZELVAR_DEV_BUILD
    if (test_lister()) return test_lister()(folder, entries);
#endif
    return list_directory_on_disk(folder, entries);
}

#ifdef ZELVAR_DEV_BUILD
void set_directory_lister_for_tests(DirectoryLister lister) { test_lister() = std::move(lister); }
#endif

bool is_real_directory(const DirEntry& entry) {
    if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return !((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(entry.reparse_tag));
}

void remove_entry(std::string_view parent, const DirEntry& entry) {
    const std::string path = path_join(parent, entry.name);
    const std::wstring w = long_path(path);
    if (is_real_directory(entry)) {
        remove_contents(path);
        ::RemoveDirectoryW(w.c_str());
    } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryW(w.c_str());  // a directory link: only the link goes
    } else {
        if (entry.attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(w.c_str(), entry.attributes & ~FILE_ATTRIBUTE_READONLY);
        ::DeleteFileW(w.c_str());
    }
}

void remove_tree_no_follow(std::string_view folder) {
    auto parent = path_parent(folder);
    auto name = path_file_name(folder);
    if (!parent || !name) return;  // never a drive root
    DirEntry self;
    if (!describe(path_join(*parent, *name), self)) return;
    self.name = *name;
    remove_entry(*parent, self);
}

}  // namespace zelvar::win
