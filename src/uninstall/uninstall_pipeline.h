// Removing the installed application for the current user.
#pragma once
#include <string>
#include <vector>

#include "core/error.h"
#include "core/progress.h"

namespace zelvar {

struct UninstallOpts {
    bool delete_settings = false;  // "deleteSettings": also the application's settings folders
};

inline constexpr std::string_view UNINSTALL_LOG_PREFIX = "[zelvar-installer] ";
inline const std::vector<std::string> SCHEDULED_TASKS = {"Zelvar\\Zelvar Autostart", "Zelvar\\Zelvar Hotkey Helper"};

// Runs every stage, reporting each before its work. Fails only when the install folder
// cannot be located; every other problem is skipped over.
Status run_uninstall_pipeline(const UninstallOpts& opts, EventSink* window);

// Stage 5 alone: the settings folder cleaned, keeping the clips folder named in settings.json.
void delete_settings_folders();

}  // namespace zelvar
