#include "app/startup.h"

#include <windows.h>

#include "app/modes.h"
#include "core/log.h"
#include "core/task_runtime.h"
#include "uninstall/cleanup_commands.h"
#include "uninstall/outside_app_tree.h"
#include "update/update_check.h"
#include "webview2/webview2_check.h"
#include "win/known_folders.h"
#include "win/process_launch.h"
#include "win/unicode.h"

namespace zelvar {

CommandLine process_command_line() {
    std::vector<std::string> args;
    for (const auto& arg : win::split_command_line(::GetCommandLineW())) args.push_back(win::narrow(arg));
    return CommandLine(std::move(args));
}

namespace {

// The update check on a runtime of its own, shut down before the window; true when a
// newer setup program has taken over.
bool run_self_update(const CommandLine& cmd) {
    auto runtime = TaskRuntime::create();
    if (!runtime) return false;  // no runtime: no check, the window opens as usual
    UpdateCheckOutcome outcome = (*runtime)->block_on([] { return check_for_newer_setup(); });
    runtime->reset();
    return hand_over(outcome, cmd);
}

int run_mode(const CommandLine& cmd) {
    ModeDecision mode = decide_mode(cmd);
    switch (mode.run) {
        case RunMode::update: return apply_update(mode.payload);
        case RunMode::silent: return run_silent_install(cmd);
        case RunMode::window: break;
    }
    set_install_mode(mode.install_mode);
    if (mode.install_mode == InstallMode::uninstall && hand_over_outside_app_tree(cmd)) return 0;

    // Before the runtime check, so that a machine without WebView2 still gets a newer setup.
    if (mode.self_update && run_self_update(cmd)) return 0;

    // The window needs the WebView2 runtime; ensure_webview2 has told the user when it is missing.
    if (!ensure_webview2()) return EXIT_WEBVIEW2_MISSING;
    return open_setup_window(cmd);
}

}  // namespace

int run_setup(const CommandLine& cmd) {
    // Processes started later inherit this folder; the install folder must never be it.
    if (auto temp = win::temp_folder()) ::SetCurrentDirectoryW(temp->c_str());
    const int code = run_mode(cmd);
    start_removal_after_exit();
    return code;
}

}  // namespace zelvar
