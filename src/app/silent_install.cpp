/*
 * Runs an install without a window and reduces its outcome to an exit code.
 */
#include "app/modes.h"

#include "core/log.h"
#include "install/windowless_install.h"

namespace zelvar {

int run_silent_install(const CommandLine& cmd) {
    InstallOpts opts;
    opts.install_dir = cmd.dir_argument();
    opts.desktop_shortcut = false;  // scripted installs never touch the Desktop
    // Any outcome but installed returns 1, before the finished line is logged.
    if (run_windowless_install(opts, "silent install").outcome != WindowlessInstall::Outcome::installed) return 1;
    write_log_line("[installer] silent install finished");
    return 0;
}

}  // namespace zelvar
