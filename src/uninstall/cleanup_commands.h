// What the uninstall hands to the command interpreter: the elevated removal of
// leftovers and the removal of the install folder after the uninstaller exits.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

inline constexpr std::string_view HOTKEY_HELPER_FOLDER = "Zelvar Hotkey Helper";

// The "/D /V:OFF /S /C "..."" parameter text for the elevated interpreter; none when nothing
// is left to do.
std::optional<std::string> elevated_cleanup_parameters(const std::vector<std::string>& tasks_left,
                                                       const std::optional<std::string>& helper_folder,
                                                       const std::string& schtasks_path);
// Asks for administrator rights once and removes the tasks and helper folder still present.
void run_elevated_cleanup(const std::vector<std::string>& tasks_left, const std::optional<std::string>& helper_folder);

// The interpreter's argument text for removing the install folder, or the refusal line.
struct SelfDeletePlan {
    std::optional<std::string> arguments;  // "/D /V:OFF /S /C ""<ping>" ... & rmdir /s /q "<folder>"""
    std::optional<std::string> refusal;    // the diagnostic line instead
};
SelfDeletePlan plan_self_delete(std::string_view install_dir, const std::string& ping_path);
// Starts a hidden interpreter that removes the install folder about two seconds later.
void schedule_self_delete(std::string_view install_dir);

// The interpreter's argument text for removing these folders about two seconds after this
// process has exited; folders that are not absolute or hold a character the interpreter
// would misread are left out, and with none left there is nothing to start.
std::optional<std::string> removal_after_exit_arguments(const std::vector<std::string>& folders,
                                                        const std::string& ping_path);
// Starts that interpreter for the folders noted with remove_after_exit (core/after_exit.h).
// The last thing the process does before it exits.
void start_removal_after_exit();

}  // namespace zelvar
