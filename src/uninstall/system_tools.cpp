/*
 * Runs Windows' command-line tools and hands back their exit codes. run_system_tool places the
 * file name in the system folder, quotes the arguments into one command line and passes both to
 * the launcher that active_launcher points at, normally the real one, which creates the process
 * and waits for it. That pointer is shared by all callers and has no lock, so a dev build must not
 * swap it while another thread is starting a tool.
 */
#include "uninstall/system_tools.h"

#include <shellapi.h>

#include "core/win_path.h"
#include "win/handles.h"
#include "win/process_launch.h"
#include "win/unicode.h"
#include "win/windows_file_rules.h"

namespace zelvar {
namespace {

class RealLauncher final : public ToolLauncher {
public:
    std::optional<DWORD> run_and_wait(const std::string& program, const std::wstring& command_line) override {
#ifdef ZELVAR_DEV_BUILD
        // Wine's taskkill has no /T; under Windows' rules it runs as Windows' does.
        if (auto code = win::taskkill_as_windows(win::wide(program), command_line)) return code;
#endif
        auto process = start(program, command_line, {});
        if (!process) return std::nullopt;
        ::WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        if (!::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
        return code;
    }
    void start_detached(const std::string& program, const std::wstring& command_line,
                        const std::string& working_dir) override {
        // The returned process handle is dropped at once; closing a handle does not end the
        // process.
        start(program, command_line, working_dir);
    }
    void run_elevated(const std::string& file, const std::wstring& parameters,
                      const std::string& working_dir) override {
        const std::wstring dir = win::wide(working_dir);
        ::ShellExecuteW(nullptr, L"runas", win::wide(file).c_str(), parameters.c_str(),
                        dir.empty() ? nullptr : dir.c_str(), SW_HIDE);
    }

private:
    // A bare name (no system folder known) is left to the ordinary program search.
    static win::Handle start(const std::string& program, const std::wstring& command_line,
                             const std::string& working_dir) {
        // CreateProcessW may write into the command line it is given, so it gets a copy of its
        // own.
        std::wstring line = command_line;
        std::wstring app = win::wide(program);
        std::wstring dir = win::wide(working_dir);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(is_absolute_path(program) ? app.c_str() : nullptr, line.data(), nullptr, nullptr, FALSE,
                              CREATE_NO_WINDOW, nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi))
            return {};
        // Owned only so that it is closed on return; the process handle goes to the caller.
        win::Handle thread(pi.hThread);
        return win::Handle(pi.hProcess);
    }
};

RealLauncher real_launcher;
ToolLauncher* active_launcher = &real_launcher;

}  // namespace

std::optional<std::string> system_dir() {
    wchar_t buffer[260];
    UINT n = ::GetSystemDirectoryW(buffer, 260);
    // On success n is the length without the terminator, at most 259 here. A larger value is the
    // size the buffer would have needed, and the buffer then holds no path to use.
    if (n == 0 || n >= 260) return std::nullopt;
    return win::narrow(std::wstring_view(buffer, n));
}

std::string system_tool_path(std::string_view file_name) {
    auto dir = system_dir();
    return dir ? path_join(*dir, file_name) : std::string(file_name);
}

ToolLauncher& tool_launcher() { return *active_launcher; }

#ifdef ZELVAR_DEV_BUILD
// The launcher is not owned: it must outlive its use, or be replaced with null first.
void set_tool_launcher_for_tests(ToolLauncher* launcher) { active_launcher = launcher ? launcher : &real_launcher; }
#endif

std::optional<DWORD> run_system_tool(std::string_view file_name, const std::vector<std::string>& args) {
    const std::string program = system_tool_path(file_name);
    std::vector<std::wstring> wide_args;
    for (const auto& a : args) wide_args.push_back(win::wide(a));
    // The program is given twice: as the file to start and as the first word of the command line,
    // where a program expects its own name.
    return tool_launcher().run_and_wait(program, win::build_command_line(win::wide(program), wide_args));
}

}  // namespace zelvar
