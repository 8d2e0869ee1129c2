/*
 * Lets one updater at a time work on an install folder, using a file whose existence is the lock
 * and whose text is the owner's process ID. acquire_update_lock tries an exclusive create; if the
 * file exists, stale_lock_reason judges it by its owner and its age, and a stale one is deleted
 * before a second try. The file handle is closed once the ID is written, so the lock lasts through
 * the UpdateLock object, which the caller must keep until the install is done.
 */
#include "update/update_lock.h"

#include <windows.h>

#include "core/dev_seams.h"
#include "core/log.h"
#include "core/text.h"
#include "core/version.h"
#include "core/win_path.h"
#include "win/file_contents.h"
#include "win/handles.h"
#include "win/long_path.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

constexpr ULONGLONG MAX_LOCK_AGE_SECONDS = 600;

// Dev builds: with ZELVAR_TRACE_UPDATE_LOCK set, a line when the lock is taken (after the
// create) and when it is given up (before the delete), stamped with the system clock in
// 100 ns units, so that tests can show that no two holders ever overlap.
void trace_lock([[maybe_unused]] const char* what) {
#ifdef ZELVAR_DEV_BUILD
    if (!dev_setting(DevSetting::trace_update_lock)) return;
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    write_log_line(std::string("[installer] update lock ") + what + " at " + std::to_string(ticks) + " by " +
                   std::to_string(::GetCurrentProcessId()));
#endif
}

bool too_old(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    // A file whose attributes cannot be read, for example because it has just been deleted, is not
    // called old.
    if (!::GetFileAttributesExW(win::extended_length_path(path).c_str(), GetFileExInfoStandard, &info)) return false;
    FILETIME now_ft;
    ::GetSystemTimeAsFileTime(&now_ft);
    auto ticks = [](const FILETIME& f) { return (ULONGLONG(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    const ULONGLONG written = ticks(info.ftLastWriteTime);
    const ULONGLONG now = ticks(now_ft);
    // Both values are unsigned, so the subtraction below would wrap to a huge age.
    if (written > now) return false;  // a time in the future is not old
    // A FILETIME counts 100 ns units, ten million to the second. The division drops the fraction,
    // so an age of 600.9 s is still within the limit and 601 s is over it.
    return (now - written) / 10'000'000ull > MAX_LOCK_AGE_SECONDS;
}

bool owner_alive(DWORD pid) {
    win::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, but not ours to query
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so its exit code
    // has to be asked for as well.
    return ::GetExitCodeProcess(process.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace

// C:\Apps\Zelvar gives C:\Apps\Zelvar.update-lock, and a last component such as Zelvar.old gives
// the same name. A path without a name or a parent comes back unchanged.
std::string update_lock_path(std::string_view install_dir) {
    auto name = path_file_name(install_dir);
    auto parent = path_parent(install_dir);
    if (!name || !parent) return std::string(install_dir);
    std::string stem = *name;
    auto dot = stem.rfind('.');
    // A dot in first place starts the name and not an extension, so .zelvar is kept whole.
    if (dot != std::string::npos && dot != 0) stem.resize(dot);
    return path_join(*parent, stem + ".update-lock");
}

UpdateLock::~UpdateLock() {
    // A moved-from lock has an empty path and must not delete the file its successor still holds.
    if (path_.empty()) return;
    trace_lock("released");
    ::DeleteFileW(win::long_path(path_).c_str());
}

std::optional<std::string> stale_lock_reason(const std::string& lock_path) {
    const std::wstring path = win::wide(lock_path);
    const bool old = too_old(path);
    auto text = win::read_whole_file(lock_path);
    std::optional<std::uint32_t> pid;
    if (text) pid = parse_u32(trim(*text));
    // Another updater may have created the file and not yet written its ID. Without a readable ID
    // only age counts, so an empty file a few seconds old still blocks.
    if (!pid) return old ? std::optional<std::string>("too old to be live") : std::nullopt;
    const bool alive = owner_alive(*pid);
    if (alive && !old) return std::nullopt;
    return alive ? "too old to be live" : "its owner is gone";
}

LockOutcome acquire_update_lock(const std::string& lock_path) {
    const std::wstring path = win::long_path(lock_path);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // CREATE_NEW tests and creates in one step, so two updaters cannot both succeed. The
        // sharing flags let others read the ID or delete the file while this handle is open.
        win::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            const std::string pid = std::to_string(::GetCurrentProcessId());
            DWORD written = 0;
            ::WriteFile(file.get(), pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
            trace_lock("taken");
            return UpdateLock(lock_path);
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            write_log_line("[installer] could not create the update lock at " + lock_path + ": " +
                           win::os_error(error).text() + "; continuing without it");
            return LockUnavailable{};
        }
        auto reason = stale_lock_reason(lock_path);
        if (!reason) return LockBusy{};
        write_log_line("[installer] removing a stale update lock at " + lock_path + " (" + *reason + ")");
        ::DeleteFileW(path.c_str());
    }
    return LockBusy{};
}

}  // namespace zelvar
