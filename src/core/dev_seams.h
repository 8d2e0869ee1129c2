// Every way tests reach into a dev build, in one list: the environment variables the program
// reads and the hooks tests set. Release builds compile none of it; the release image test
// checks that no ZELVAR_ name is in the program.
//
// Hooks that tests set (each declared beside the code it reaches, under ZELVAR_DEV_BUILD):
//   win::set_listing_hook_for_tests       win/file_system.h     sees and edits folder listings
//   set_rename_fault_for_tests            install/stage_swap.h  fails a chosen rename
//   set_step_hook_for_tests               install/stage_swap.h  runs code between swap steps
//   set_tool_launcher_for_tests           uninstall/system_tools.h  records system tools
//   set_shell_actions_for_tests           window/shell_actions.h    records shell actions
//   set_test_memory_limit_for_tests       core/test_memory_limit.h  fails large allocations
#pragma once
#ifdef ZELVAR_DEV_BUILD
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

enum class DevSetting {
    time_scale,           // ZELVAR_TIME_SCALE: a factor in (0, 1] for waits and limits (core/time_scale)
    download_base,        // ZELVAR_DOWNLOAD_BASE: the download server instead of the built-in one
    test_memory_limit,    // ZELVAR_TEST_MEMORY_LIMIT: bytes one allocation may take (core/test_memory_limit)
    kill_at_step,         // ZELVAR_KILL_AT_STEP: the process ends itself at this named step
    processes_unendable,  // ZELVAR_PROCESSES_UNENDABLE=1: every process refuses to end
    trace_update_lock,    // ZELVAR_TRACE_UPDATE_LOCK: log lines when the update lock is taken and given up
    message_box_log,      // ZELVAR_MESSAGE_BOX_LOG: message boxes go to this file as JSON lines
    window_host,          // ZELVAR_WINDOW_HOST=standin: the page in a browser instead of WebView2
    standin_url_file,     // ZELVAR_STANDIN_URL_FILE: where the stand-in host writes the page's address
    windows_file_rules,   // ZELVAR_WINDOWS_FILE_RULES=1: file operations and taskkill /T as on Windows (win/windows_file_rules)
    held_files,           // ZELVAR_HELD_FILES: the list in which test helpers name the files they hold open
    elevation_type,       // ZELVAR_ELEVATION_TYPE=default|full|limited|token: how this process counts as elevated (win/elevation)
    shell_account,        // ZELVAR_SHELL_ACCOUNT=<SID>|none: the desktop shell's account instead of the shell's own (win/accounts)
};

// The variable's name, "ZELVAR_..." as above.
std::string_view dev_setting_name(DevSetting setting);

// The variable's value (UTF-8), read from the environment each time; none when it is
// unset or empty.
std::optional<std::string> dev_setting(DevSetting setting);

}  // namespace zelvar
#endif
