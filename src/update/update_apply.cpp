/*
 * Replaces the installed application and starts it again, with the result as an exit code.
 * apply_update finds the folder, takes the lock beside it, waits for the files to come free and
 * then calls run_update_install; each of these steps can end the run with its own code. The
 * failure marker is written or removed before the application is started again, so that it can
 * find the note as it starts. A failed restart is logged and leaves the exit code as it was.
 */
#include "update/update_apply.h"

#include <windows.h>

#include "core/constants.h"
#include "core/log.h"
#include "core/time_scale.h"
#include "core/win_path.h"
#include "install/location.h"
#include "install/running_processes.h"
#include "install/windowless_install.h"
#include "update/failure_marker.h"
#include "update/update_lock.h"
#include "win/process_launch.h"
#include "win/unicode.h"

namespace zelvar {

Status relaunch_app(const std::string& app_path) {
    auto started = win::start_process(win::wide(app_path), {}, {.creation_flags = 0});
    if (!started) return fail(std::move(started.error()));
    return {};
}

// Takes no lock and does not wait for the application to close, so the caller must have done both.
// The application is started again on all three outcomes, since it had to close for the update.
int run_update_install(const std::string& install_dir, const std::string& app_path,
                       const std::optional<std::string>& payload) {
    InstallOpts opts;
    opts.install_dir = install_dir;
    opts.install_dir_is_registered = true;
    opts.payload_file = payload;
    opts.desktop_shortcut = false;
    const WindowlessInstall run = run_windowless_install(opts, "update");
    switch (run.outcome) {
        case WindowlessInstall::Outcome::no_runtime:
            write_failure_marker("The updater could not start: " + run.error);
            (void)relaunch_app(app_path);
            return EXIT_NO_RUNTIME;
        case WindowlessInstall::Outcome::installed: {
            // A marker left by an earlier failed attempt would otherwise still be there when the
            // new build starts.
            delete_failure_marker();
            auto relaunched = relaunch_app(app_path);
            // The files are already replaced here, so a failed relaunch changes the log line but
            // not the code.
            write_log_line(relaunched ? std::string("[installer] updated and relaunched")
                                      : "[installer] updated, but relaunch failed: " + relaunched.error().text());
            return EXIT_UPDATED;
        }
        case WindowlessInstall::Outcome::failed: break;
    }
    write_failure_marker(run.error);
    auto relaunched = relaunch_app(app_path);
    write_log_line(relaunched ? std::string("[installer] restarted the old build after a failed update")
                              : "[installer] could not restart after a failed update: " + relaunched.error().text());
    return EXIT_INSTALL_FAILED;
}

namespace {

// Waits for the application, ends stragglers, waits again; 0 when the install is free.
int wait_for_free_install(const std::string& install_dir, const std::string& app_path) {
    if (wait_until_unlocked(install_dir, scaled_seconds(60))) return 0;
    std::string names;
    // The names serve the log line alone. The list can be empty when the files came free between
    // the end of the wait and this query, hence "released late"; two files give "a.exe, b.dll".
    for (const auto& n : locked_app_files(install_dir)) names += (names.empty() ? "" : ", ") + n;
    if (names.empty()) names = "released late";
    write_log_line("[installer] still locked after the wait: [" + names + "]; ending stragglers");
    // Ending a process does not free its files at once, so a second, shorter wait decides whether
    // the install may start.
    const auto ended = end_processes_under(win::wide(install_dir));
    write_log_line("[installer] ended " + std::to_string(ended) + " process(es) running out of the install");
    if (wait_until_unlocked(install_dir, scaled_seconds(10))) {
        write_log_line("[installer] the install is free now; continuing");
        return 0;
    }
    write_log_line("[installer] still locked after ending them; not touching the install");
    write_failure_marker("Zelvar was still running when the update tried to install, so nothing was replaced.");
    // Nothing has been replaced at this point, so the application can still be started from its
    // old files.
    if (auto relaunched = relaunch_app(app_path); !relaunched)
        write_log_line("[installer] could not relaunch after a blocked update: " + relaunched.error().text());
    return EXIT_STILL_LOCKED;
}

}  // namespace

int apply_update(const std::optional<std::string>& payload) {
    auto registered = find_install_dir();
    if (!registered) {
        write_log_line("[installer] no existing install to update: " + registered.error().outermost());
        write_failure_marker("Zelvar could not find its own install directory, so the update was not applied.");
        return EXIT_NO_INSTALL;
    }
    // The folder the pipeline installs into: locking, waiting, ending and relaunching all
    // work on that one, never on a registered folder that is not Zelvar's own.
    const std::string install_dir = zelvar_owned_dir(*registered);
    const std::string app_path = path_join(install_dir, APP_EXE);
    LockOutcome lock = acquire_update_lock(update_lock_path(install_dir));
    // Only LockBusy stops the update. LockUnavailable goes on, so a folder where no lock file can
    // be created can still be updated.
    if (std::holds_alternative<LockBusy>(lock)) {
        write_log_line("[installer] another update is already running against " + install_dir +
                       "; leaving it to that one");
        return EXIT_LOCK_BUSY;
    }
    // The lock (when held) is released as this function returns, after the install.
    if (int blocked = wait_for_free_install(install_dir, app_path); blocked != 0) return blocked;
    return run_update_install(install_dir, app_path, payload);
}

}  // namespace zelvar
