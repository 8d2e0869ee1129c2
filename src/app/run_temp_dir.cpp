/*
 * Makes a uniquely named folder under the user's temporary folder for one run, and removes it
 * again with all it holds. The name joins a prefix, the process id and the clock, and the caller
 * keeps the returned path to hand back for removal. Removal is best effort: failures are not
 * reported, and what cannot be deleted stays along with the folders above it. Links are removed as
 * links, so nothing behind them is touched.
 */
#include "app/run_temp_dir.h"

#include <windows.h>

#include <cstdint>

#include "core/win_path.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// FILETIME counts 100 ns steps from 1601; 0 for a clock set before 1970.
std::uint64_t nanoseconds_since_1970() {
    constexpr std::uint64_t EPOCH_1970 = 116'444'736'000'000'000ull;
    FILETIME ft;
    ::GetSystemTimePreciseAsFileTime(&ft);
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. A time
    // 10,000,000 ticks past the 1970 mark returns 1,000,000,000.
    std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return ticks < EPOCH_1970 ? 0 : (ticks - EPOCH_1970) * 100;
}

// Works depth first, because RemoveDirectoryW only removes an empty folder.
void remove_tree(const std::wstring& dir) {
    win::FindHandle find;
    WIN32_FIND_DATAW data;
    find.reset(::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (find) {
        do {
            std::wstring name = data.cFileName;
            // Following these two entries would recurse into the same folder forever or climb into
            // its parent.
            if (name == L"." || name == L"..") continue;
            std::wstring path = dir + L"\\" + name;
            bool is_dir = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            // A link to a folder goes with RemoveDirectoryW, which removes the link itself.
            if (is_dir && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                remove_tree(path);
                continue;
            }
            // DeleteFileW refuses a read-only file, so the attribute is cleared first.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                ::SetFileAttributesW(path.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            if (is_dir) ::RemoveDirectoryW(path.c_str());
            else ::DeleteFileW(path.c_str());
        } while (::FindNextFileW(find.get(), &data));
    }
    // An open search handle keeps the folder in use, so it is closed before the folder is removed.
    find.reset();
    ::RemoveDirectoryW(dir.c_str());
}

}  // namespace

Result<std::string> make_run_temp_dir(std::string_view prefix) {
    auto temp = win::temp_folder();
    std::string base = temp ? win::narrow(*temp) : std::string();
    std::string dir = path_join(base, std::string(prefix) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                          std::to_string(nanoseconds_since_1970()));
    // With no temporary folder, dir was built on an empty base and serves only the error text.
    if (!temp)
        return fail(Error::message("the temporary folder is unknown").context("Could not create per-run temp dir " + dir));
    // Fails if the name already exists, so a returned folder is always newly created by this call.
    if (!::CreateDirectoryW(win::wide(dir).c_str(), nullptr))
        return fail(win::last_os_error().context("Could not create per-run temp dir " + dir));
    return dir;
}

void remove_run_temp_dir(const std::string& dir) {
    std::wstring w = win::wide(dir);
    DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
    // The top folder gets the same link check as entries inside the tree; listing it would reach
    // the target's files.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        ::RemoveDirectoryW(w.c_str());
        return;
    }
    remove_tree(w);
}

}  // namespace zelvar
