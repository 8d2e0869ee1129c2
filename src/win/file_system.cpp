/*
 * Lists, creates, moves and deletes files and folders by wide path, passing each path through
 * extended_length_path() before the system sees it. Listings and single lookups both build their
 * entries with entry_from(), so link checks work from the same attributes and reparse tag in
 * either case. Deleting, and moving a folder, first ask refused_under_windows_rules(), which can
 * refuse only in dev builds. Dev builds can also install one process-wide hook that edits entries
 * before they are returned.
 */
#include "win/file_system.h"

#include "win/handles.h"
#include "win/system_error.h"
#include "win/unicode.h"
#include "win/long_path.h"
#include "win/windows_file_rules.h"

namespace zelvar::win {
namespace {

// The bit in a reparse tag that says the entry stands for another name. Symbolic links
// (0xA000000C) and junctions (0xA0000003) have it; other reparse points, such as cloud file
// placeholders, do not and count as ordinary files or folders.
constexpr DWORD NAME_SURROGATE_BIT = 0x20000000;

#ifdef ZELVAR_DEV_BUILD
ListingHook& listing_hook() {
    static ListingHook hook;
    return hook;
}
#endif

DirEntry entry_from(const WIN32_FIND_DATAW& data) {
    DirEntry e;
    e.name = data.cFileName;
    e.attributes = data.dwFileAttributes;
    // dwReserved0 holds the tag only when this attribute is set; otherwise its content is
    // undefined and reparse_tag stays 0.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) e.reparse_tag = data.dwReserved0;
    e.creation_time = data.ftCreationTime;
    return e;
}

}  // namespace

bool DirEntry::is_link() const {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (reparse_tag & NAME_SURROGATE_BIT);
}

bool DirEntry::is_real_directory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(); }

Result<DirListing> list_directory(const std::wstring& dir) {
    std::wstring pattern = extended_length_path(dir);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    FindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    DirListing out;
    if (!find) {
        DWORD code = ::GetLastError();
        // An empty drive root has no "." entry to find.
        if (code != ERROR_FILE_NOT_FOUND) return fail(os_error(code));
    } else {
        for (;;) {
            std::wstring_view name = data.cFileName;
            if (name != L"." && name != L"..") out.entries.push_back(entry_from(data));
            if (!::FindNextFileW(find.get(), &data)) {
                DWORD code = ::GetLastError();
                // The entries read so far are kept and the error goes beside them, so a caller
                // must check entry_error before taking the list as complete.
                if (code != ERROR_NO_MORE_FILES) out.entry_error = os_error(code);
                break;
            }
        }
    }
#ifdef ZELVAR_DEV_BUILD
    if (listing_hook()) listing_hook()(dir, out.entries);
#endif
    return out;
}

std::optional<DirEntry> entry_info(const std::wstring& path) {
    // The search would take these as wildcards; no real name holds them.
    if (path.find_first_of(L"*?") != std::wstring::npos) return std::nullopt;
    WIN32_FIND_DATAW data;
    // Without a wildcard the search returns the path's own entry from its parent folder, so a link
    // is described and not followed.
    FindHandle find(::FindFirstFileExW(extended_length_path(path).c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0));
    if (!find) return std::nullopt;
    // A vector of one, because the hook takes a list and may also remove the entry.
    std::vector<DirEntry> one{entry_from(data)};
#ifdef ZELVAR_DEV_BUILD
    if (listing_hook()) {
        std::size_t sep = path.find_last_of(L"\\/");
        listing_hook()(sep == std::wstring::npos ? std::wstring() : path.substr(0, sep), one);
    }
#endif
    if (one.empty()) return std::nullopt;
    return one.front();
}

namespace {

bool is_directory(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(extended_length_path(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The path without its last component, on the wide text itself (no lossy conversion).
std::optional<std::wstring> wide_parent(const std::wstring& path) {
    std::size_t end = path.size();
    while (end > 0 && (path[end - 1] == L'\\' || path[end - 1] == L'/')) --end;
    std::size_t sep = path.find_last_of(L"\\/", end == 0 ? 0 : end - 1);
    if (end == 0 || sep == std::wstring::npos) return std::nullopt;
    return path.substr(0, sep + 1);
}

}  // namespace

Status create_directories(const std::wstring& dir) {
    if (dir.empty()) return {};
    if (::CreateDirectoryW(extended_length_path(dir).c_str(), nullptr)) return {};
    DWORD code = ::GetLastError();
    // These two codes mean that a parent is missing. Any other is judged by whether the folder is
    // there, not by the code, because an existing drive root can answer with access denied instead
    // of "already exists".
    if (code != ERROR_PATH_NOT_FOUND && code != ERROR_FILE_NOT_FOUND) {
        if (is_directory(dir)) return {};
        return fail(os_error(code));
    }
    // Make the parent first, then try again.
    auto parent = wide_parent(dir);
    if (!parent || *parent == dir) return fail(os_error(code));
    if (auto made = create_directories(*parent); !made) return made;
    if (::CreateDirectoryW(extended_length_path(dir).c_str(), nullptr)) return {};
    code = ::GetLastError();
    // Another process may have made the folder between the two attempts; that counts as success.
    if (is_directory(dir)) return {};
    return fail(os_error(code));
}

bool path_exists(const std::wstring& path) {
    return ::GetFileAttributesW(extended_length_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Dev builds under Windows' rules: the code NTFS refuses with where Wine would go ahead.
std::optional<DWORD> refused_under_windows_rules([[maybe_unused]] const std::wstring& path) {
#ifdef ZELVAR_DEV_BUILD
    return windows_file_rules_refusal(path);
#else
    return std::nullopt;
#endif
}

}  // namespace

Status delete_file(const std::wstring& path) {
    if (auto code = refused_under_windows_rules(path)) return fail(os_error(*code));
    if (!::DeleteFileW(extended_length_path(path).c_str())) return fail(last_os_error());
    return {};
}

bool mark_for_deletion(HANDLE file) {
    // Windows 10 1607 and later; the headers declare these only for a newer target than ours.
    constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr DWORD DELETE_WITH_POSIX_SEMANTICS = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
    // The extended structure is a single DWORD of flags, so a plain DWORD has the right layout.
    DWORD posix_flags = DELETE_WITH_POSIX_SEMANTICS;
    if (::SetFileInformationByHandle(file, FILE_DISPOSITION_INFO_EX_CLASS, &posix_flags, sizeof posix_flags)) return true;
    FILE_DISPOSITION_INFO legacy{TRUE};
    // Reached after any failure of the first form. The last error that delete_file_now() reports
    // is therefore the one from this call.
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &legacy, sizeof legacy) != 0;
}

Status delete_file_now(const std::wstring& path) {
    if (auto code = refused_under_windows_rules(path)) return fail(os_error(*code));
    // Opened with DELETE access only, which is all that marking needs. The sharing flags allow for
    // others having the file open, and the reparse flag opens a link itself and not its target.
    // The file goes once this handle closes on return.
    Handle file(::CreateFileW(extended_length_path(path).c_str(), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return fail(last_os_error());
    if (!mark_for_deletion(file.get())) return fail(last_os_error());
    return {};
}

Status remove_directory(const std::wstring& path) {
    if (auto code = refused_under_windows_rules(path)) return fail(os_error(*code));
    if (!::RemoveDirectoryW(extended_length_path(path).c_str())) return fail(last_os_error());
    return {};
}

std::expected<void, DWORD> move_path(const std::wstring& from, const std::wstring& to) {
    // A running image may be renamed on Windows too; a folder holding one may not.
    if (is_directory(from))
        if (auto code = refused_under_windows_rules(from)) return std::unexpected(*code);
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // and without MOVEFILE_REPLACE_EXISTING an existing target makes it fail.
    if (!::MoveFileExW(extended_length_path(from).c_str(), extended_length_path(to).c_str(), 0))
        return std::unexpected(::GetLastError());
    return {};
}

#ifdef ZELVAR_DEV_BUILD
// Replaces the previous hook; an empty function turns it off, as the callers test it before use.
void set_listing_hook_for_tests(ListingHook hook) { listing_hook() = std::move(hook); }
#endif

}  // namespace zelvar::win
