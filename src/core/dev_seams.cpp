/*
 * Gives each dev setting the name of its environment variable; without ZELVAR_DEV_BUILD nothing
 * here is compiled. The names are string literals, so the returned views stay valid for the life
 * of the process.
 */
#include "core/dev_seams.h"
#ifdef ZELVAR_DEV_BUILD

namespace zelvar {

std::string_view dev_setting_name(DevSetting setting) {
    // Having no default case lets a compiler warn when a new setting has no name here.
    switch (setting) {
        case DevSetting::time_scale: return "ZELVAR_TIME_SCALE";
        case DevSetting::download_base: return "ZELVAR_DOWNLOAD_BASE";
        case DevSetting::test_memory_limit: return "ZELVAR_TEST_MEMORY_LIMIT";
        case DevSetting::kill_at_step: return "ZELVAR_KILL_AT_STEP";
        case DevSetting::processes_unendable: return "ZELVAR_PROCESSES_UNENDABLE";
        case DevSetting::trace_update_lock: return "ZELVAR_TRACE_UPDATE_LOCK";
        case DevSetting::message_box_log: return "ZELVAR_MESSAGE_BOX_LOG";
        case DevSetting::window_host: return "ZELVAR_WINDOW_HOST";
        case DevSetting::standin_url_file: return "ZELVAR_STANDIN_URL_FILE";
        case DevSetting::windows_file_rules: return "ZELVAR_WINDOWS_FILE_RULES";
        case DevSetting::held_files: return "ZELVAR_HELD_FILES";
        case DevSetting::elevation_type: return "ZELVAR_ELEVATION_TYPE";
        case DevSetting::shell_account: return "ZELVAR_SHELL_ACCOUNT";
    }
    // Reached only by a value outside the enumeration, which gets an empty name.
    return {};
}

}  // namespace zelvar
#endif
