/*
 * Runs the install pipeline to its end on a runtime of its own and turns the result into an
 * outcome with error text.
 */
#include "install/windowless_install.h"

#include "core/log.h"
#include "core/task_runtime.h"

namespace zelvar {

WindowlessInstall run_windowless_install(const InstallOpts& opts, std::string_view run) {
    auto runtime = TaskRuntime::create();
    if (!runtime) {
        std::string error = runtime.error().text();
        write_log_line("[installer] could not start a runtime: " + error);
        return {WindowlessInstall::Outcome::no_runtime, std::move(error)};
    }
    Status result = (*runtime)->block_on([&] { return install_pipeline(opts, nullptr); });
    runtime->reset();  // shut the runtime down before the outcome is acted on
    if (!result) {
        std::string error = result.error().text();
        // Log before the return below, which moves the text out; the same order holds for the
        // runtime error above.
        write_log_line("[installer] " + std::string(run) + " failed: " + error);
        return {WindowlessInstall::Outcome::failed, std::move(error)};
    }
    return {WindowlessInstall::Outcome::installed, {}};
}

}  // namespace zelvar
