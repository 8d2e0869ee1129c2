#include "uninstall/cleanup_commands.h"

#include "core/after_exit.h"
#include "core/log.h"
#include "core/text.h"
#include "core/win_path.h"
#include "install/location.h"
#include "uninstall/system_tools.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// The interpreter's switches for a line of our own commands. /D: no AutoRun commands from the
// registry (a medium-integrity value would otherwise run in the elevated interpreter too);
// /V:OFF: "!" stays a plain character; /S with the outer quotes: cmd strips exactly those two,
// whatever the quotes inside.
std::string interpreter_arguments(std::string_view commands) {
    return "/D /V:OFF /S /C \"" + std::string(commands) + "\"";
}

// The commands one after another, whatever each one's outcome.
std::string joined(const std::vector<std::string>& commands) {
    std::string out;
    for (const auto& c : commands) out += (out.empty() ? "" : " & ") + c;
    return out;
}

// ping's three echo requests take about two seconds; "&" goes on whatever ping answers.
std::string after_a_pause(const std::string& ping_path, std::string_view commands) {
    const std::string ping = has_shell_unsafe_chars(ping_path) ? std::string("ping.exe") : ping_path;
    return interpreter_arguments(in_quotes(ping) + " 127.0.0.1 -n 3 >nul & " + std::string(commands));
}

void start_hidden_interpreter(const std::string& arguments) {
    const std::string cmd = system_tool_path("cmd.exe");
    // The argument text goes in verbatim: every path in it was checked for every character cmd
    // would misread. The interpreter runs in the system folder, where a bare name finds
    // Windows' own programs first (the temp folder could hold anything).
    tool_launcher().start_detached(cmd, win::wide(in_quotes(cmd) + " " + arguments), system_dir().value_or(""));
}

}  // namespace

std::optional<std::string> elevated_cleanup_parameters(const std::vector<std::string>& tasks_left,
                                                       const std::optional<std::string>& helper_folder,
                                                       const std::string& schtasks_path) {
    std::vector<std::string> commands;
    if (!has_shell_unsafe_chars(schtasks_path))
        for (const auto& task : tasks_left)
            commands.push_back(in_quotes(schtasks_path) + " /delete /tn " + in_quotes(task) + " /f");
    if (helper_folder && path_file_name(*helper_folder) == HOTKEY_HELPER_FOLDER && is_absolute_path(*helper_folder) &&
        !has_shell_unsafe_chars(*helper_folder))
        commands.push_back("rmdir /s /q " + in_quotes(*helper_folder));
    if (commands.empty()) return std::nullopt;
    return interpreter_arguments(joined(commands));
}

void run_elevated_cleanup(const std::vector<std::string>& tasks_left, const std::optional<std::string>& helper_folder) {
    auto parameters = elevated_cleanup_parameters(tasks_left, helper_folder, system_tool_path("schtasks.exe"));
    if (!parameters) return;
    const std::string cmd = system_tool_path("cmd.exe");
    if (!is_absolute_path(cmd)) {
        write_log_line("[zelvar-installer] no system directory; skipping the elevated cleanup");
        return;
    }
    // Like the self-delete's, the elevated interpreter works in the system folder, never in a
    // folder the user can write to.
    tool_launcher().run_elevated(cmd, win::wide(*parameters), system_dir().value_or(""));
}

SelfDeletePlan plan_self_delete(std::string_view install_dir, const std::string& ping_path) {
    if (has_shell_unsafe_chars(install_dir))
        return {std::nullopt, "[zelvar-installer] refusing to schedule self-delete with shell-special chars in path"};
    if (!is_zelvar_owned_dir(install_dir))
        return {std::nullopt,
                "[zelvar-installer] refusing self-delete: " + quoted_escaped(install_dir) + " is not a Zelvar-owned directory"};
    return {after_a_pause(ping_path, "rmdir /s /q " + in_quotes(install_dir)), std::nullopt};
}

void schedule_self_delete(std::string_view install_dir) {
    SelfDeletePlan plan = plan_self_delete(install_dir, system_tool_path("ping.exe"));
    if (plan.refusal) {
        write_log_line(*plan.refusal);
        return;
    }
    start_hidden_interpreter(*plan.arguments);
}

std::optional<std::string> removal_after_exit_arguments(const std::vector<std::string>& folders,
                                                        const std::string& ping_path) {
    std::vector<std::string> commands;
    for (const auto& folder : folders)
        if (is_absolute_path(folder) && path_parent(folder) && !has_shell_unsafe_chars(folder))
            commands.push_back("rmdir /s /q " + in_quotes(folder));
    if (commands.empty()) return std::nullopt;
    return after_a_pause(ping_path, joined(commands));
}

void start_removal_after_exit() {
    if (auto arguments = removal_after_exit_arguments(folders_to_remove_after_exit(), system_tool_path("ping.exe")))
        start_hidden_interpreter(*arguments);
}

}  // namespace zelvar
