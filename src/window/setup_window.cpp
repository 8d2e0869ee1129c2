// The setup window: its context built on a thread with a large stack, then the window itself
// on this thread until it closes.
#include "window/setup_window.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "window/webview2_host.h"
#include "window/window_context.h"
#ifdef ZELVAR_DEV_BUILD
#include "window/standin/standin_host.h"  // compiled into dev builds only
#endif

namespace zelvar {
namespace {

Status run_window(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime) {
#ifdef ZELVAR_DEV_BUILD
    // Machines without WebView2 (tests, ./dev window) show the page in a browser instead.
    if (standin_host_requested()) return run_standin_window(context, cmd, runtime);
#endif
    return run_webview2_window(context, cmd, runtime);
}

}  // namespace

int open_setup_window(const CommandLine& cmd) {
    auto context = build_window_context_on_own_thread();
    if (!context) {
        // Already "unable to create thread with 8MiB stack: ..." or "failed to launch installer: ...".
        write_log_line("[installer] " + context.error().text());
        return EXIT_INTERNAL_FAILURE;
    }
    // The long page commands run here, so the window stays live while they work.
    auto runtime = TaskRuntime::create(4);
    if (!runtime) {
        write_log_line("[installer] failed to launch installer: start the task runtime: " + runtime.error().text());
        return EXIT_INTERNAL_FAILURE;
    }
    Status ran = run_window(*context, cmd, **runtime);
    if (!ran) {
        write_log_line("[installer] failed to launch installer: " + ran.error().text());
        return EXIT_INTERNAL_FAILURE;
    }
    return 0;
}

}  // namespace zelvar
