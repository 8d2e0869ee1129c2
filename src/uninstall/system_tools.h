// Windows' own programs, started by absolute path and without a console window.
#pragma once
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelvar {

// The Windows system folder, when the system can name it in fewer than 260 characters.
std::optional<std::string> system_dir();
// <system folder>\<file>, or the bare file name when the system folder is unknown.
std::string system_tool_path(std::string_view file_name);

// How processes leave this program. Production starts them for real; dev-build tests
// replace it to record command lines and answer for tools Wine lacks.
class ToolLauncher {
public:
    virtual ~ToolLauncher() = default;
    // Starts with CREATE_NO_WINDOW and waits; the exit code, or none when it could not start.
    virtual std::optional<DWORD> run_and_wait(const std::string& program, const std::wstring& command_line) = 0;
    // Starts with CREATE_NO_WINDOW in working_dir (this process's own when empty) and does
    // not wait; failures are not reported.
    virtual void start_detached(const std::string& program, const std::wstring& command_line,
                                const std::string& working_dir) = 0;
    // ShellExecuteW(verb "runas", SW_HIDE) in working_dir (this process's own when empty); the
    // result is ignored.
    virtual void run_elevated(const std::string& file, const std::wstring& parameters,
                              const std::string& working_dir) = 0;
};

ToolLauncher& tool_launcher();

// Runs a system tool with its arguments (quoted by CommandLineToArgvW rules) and waits.
std::optional<DWORD> run_system_tool(std::string_view file_name, const std::vector<std::string>& args);

#ifdef ZELVAR_DEV_BUILD
// Tests: the launcher to use instead (null restores the real one).
void set_tool_launcher_for_tests(ToolLauncher* launcher);
#endif

}  // namespace zelvar
