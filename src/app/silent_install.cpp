#include "app/modes.h"

#include "core/log.h"
#include "core/task_runtime.h"
#include "install/install_pipeline.h"

namespace zelvar {

int run_silent_install(const CommandLine& cmd) {
    auto runtime = TaskRuntime::create();
    if (!runtime) {
        write_log_line("[installer] could not start a runtime: " + runtime.error().text());
        return 1;
    }
    InstallOpts opts;
    opts.install_dir = cmd.dir_argument();
    opts.desktop_shortcut = false;  // scripted installs never touch the Desktop
    Status result = (*runtime)->block_on([&] { return install_pipeline(opts, nullptr); });
    runtime->reset();  // shut the runtime down before the exit code is returned
    if (!result) {
        write_log_line("[installer] silent install failed: " + result.error().text());
        return 1;
    }
    write_log_line("[installer] silent install finished");
    return 0;
}

}  // namespace zelvar
