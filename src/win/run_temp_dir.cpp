/*
 * Makes and removes one folder per run in the temporary folder. make_run_temp_dir picks the name,
 * asks run_temp_dir_sddl for an access list and applies it in the same call that creates the
 * folder, so there is no moment with other permissions. The path it returns is what
 * remove_run_temp_dir takes later.
 */
#include "win/run_temp_dir.h"

#include <windows.h>

#include <cstdint>

#include "core/win_path.h"
#include "win/elevation.h"
#include "win/handles.h"
#include "win/tree_removal.h"
#include "win/known_folders.h"
#include "win/security.h"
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
    // The test keeps the unsigned subtraction from wrapping. One second past 1970 is 10,000,000
    // ticks, giving 1,000,000,000 ns.
    return ticks < EPOCH_1970 ? 0 : (ticks - EPOCH_1970) * 100;
}

}  // namespace

std::optional<std::string> run_temp_dir_sddl() {
    // The temporary folder is the user's: an elevated process stages what it starts where
    // only administrators can write.
    if (win::runs_elevated()) return win::admin_only_folder_sddl();
    return std::nullopt;
}

Result<std::string> make_run_temp_dir(std::string_view prefix) {
    auto temp = win::temp_folder();
    std::string base = temp ? win::narrow(*temp) : std::string();
    // Built before temp is checked, because the error text names it. The process ID separates
    // programs running at once; the time separates later runs that get the same ID.
    std::string dir = path_join(base, std::string(prefix) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                          std::to_string(nanoseconds_since_1970()));
    if (!temp)
        return fail(Error::message("the temporary folder is unknown").context("Could not create per-run temp dir " + dir));
    // Declared outside the block because attributes keeps only a pointer to it, which must last
    // until CreateDirectoryW returns.
    win::LocalMemory descriptor;
    if (auto sddl = run_temp_dir_sddl()) {
        auto built = win::descriptor_from_sddl(*sddl);
        if (!built) return fail(std::move(built.error()).context("Could not create per-run temp dir " + dir));
        descriptor = std::move(*built);
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!::CreateDirectoryW(win::wide(dir).c_str(), descriptor ? &attributes : nullptr))
        return fail(win::last_os_error().context("Could not create per-run temp dir " + dir));
    return dir;
}

void remove_run_temp_dir(const std::string& dir) {
    DWORD attrs = ::GetFileAttributesW(win::wide(dir).c_str());
    // A missing path or a plain file is left alone.
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return;
    win::remove_tree_no_follow(dir);
}

}  // namespace zelvar
