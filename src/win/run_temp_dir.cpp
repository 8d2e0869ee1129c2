#include "win/run_temp_dir.h"

#include <windows.h>

#include <cstdint>

#include "core/win_path.h"
#include "win/handles.h"
#include "win/tree_removal.h"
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
    std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return ticks < EPOCH_1970 ? 0 : (ticks - EPOCH_1970) * 100;
}

}  // namespace

Result<std::string> make_run_temp_dir(std::string_view prefix) {
    auto temp = win::temp_folder();
    std::string base = temp ? win::narrow(*temp) : std::string();
    std::string dir = path_join(base, std::string(prefix) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                          std::to_string(nanoseconds_since_1970()));
    if (!temp)
        return fail(Error::message("the temporary folder is unknown").context("Could not create per-run temp dir " + dir));
    if (!::CreateDirectoryW(win::wide(dir).c_str(), nullptr))
        return fail(win::last_os_error().context("Could not create per-run temp dir " + dir));
    return dir;
}

void remove_run_temp_dir(const std::string& dir) {
    DWORD attrs = ::GetFileAttributesW(win::wide(dir).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
    win::remove_tree_no_follow(dir);
}

}  // namespace zelvar
