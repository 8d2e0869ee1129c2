#include "app/startup.h"

#include <windows.h>
#include <shellapi.h>

#include "app/modes.h"
#include "app/webview2_check.h"
#include "core/log.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar {

CommandLine process_command_line() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    win::LocalMemory owner(argv);
    std::vector<std::string> args;
    for (int i = 0; argv && i < count; ++i) args.push_back(win::narrow(argv[i]));
    return CommandLine(std::move(args));
}

int run_setup(const CommandLine& cmd) {
    // Processes started later inherit this folder; the install folder must never be it.
    if (auto temp = win::temp_folder()) ::SetCurrentDirectoryW(temp->c_str());

    ModeDecision mode = decide_mode(cmd);
    switch (mode.run) {
        case RunMode::update: return apply_update(mode.payload);
        case RunMode::silent: return run_silent_install(cmd);
        case RunMode::window: break;
    }
    set_install_mode(mode.install_mode);

    // The self-update check and hand-over (install mode, unless --no-self-update) run here,
    // before the runtime check, so that a machine without WebView2 still gets a newer setup.

    // The window needs the WebView2 runtime; ensure_webview2 has told the user when it is missing.
    if (!ensure_webview2()) return EXIT_WEBVIEW2_MISSING;
    return open_setup_window(cmd);
}

int not_available_in_this_build(const char* what) {
    write_log_line(std::string("[installer] ") + what + " is not available in this build");
    return EXIT_INTERNAL_FAILURE;
}

}  // namespace zelvar
