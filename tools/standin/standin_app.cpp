// A stand-in for the installed application (Zelvar.exe / zelvard.exe), used by
// tests and the demo; never shipped. It runs until it is ended, unless told:
//   --exit-after <seconds>        exit 0 after that long
//   --start-update <setup.exe> [--payload <zip>]
//                                 start the setup program with --update (and
//                                 --payload), then keep running as the app does
//   --start <program> [args...]   start the program with the remaining arguments (as the
//                                 tray menu starts the uninstaller), then keep running
// When ZELVAR_STANDIN_LOG names a file, every start appends one line to it:
// "<own path>|<pid>|<command line>".
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "standin_log.h"

namespace {

std::vector<std::wstring> arguments() {
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    std::vector<std::wstring> out(argv, argv + n);
    ::LocalFree(argv);
    return out;
}

void log_start() {
    wchar_t self[1024];
    ::GetModuleFileNameW(nullptr, self, 1024);
    standin::append_to_log(L"ZELVAR_STANDIN_LOG", std::wstring(self) + L"|" + std::to_wstring(::GetCurrentProcessId()) +
                                                     L"|" + ::GetCommandLineW() + L"\n");
}

std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') { ++slashes; continue; }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

void start(const std::wstring& program, std::wstring cmd) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

void start_update(const std::wstring& setup, const std::wstring* payload) {
    std::wstring cmd = quoted(setup) + L" --update";
    if (payload) cmd += L" --payload " + quoted(*payload);
    start(setup, cmd);
}

}  // namespace

int main() {
    log_start();
    auto args = arguments();
    DWORD run_ms = INFINITE;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--exit-after" && i + 1 < args.size()) {
            run_ms = static_cast<DWORD>(std::stod(args[i + 1]) * 1000);
        } else if (args[i] == L"--start-update" && i + 1 < args.size()) {
            const std::wstring* payload = nullptr;
            if (i + 3 < args.size() && args[i + 2] == L"--payload") payload = &args[i + 3];
            start_update(args[i + 1], payload);
        } else if (args[i] == L"--start" && i + 1 < args.size()) {
            std::wstring cmd = quoted(args[i + 1]);
            for (std::size_t j = i + 2; j < args.size(); ++j) cmd += L" " + quoted(args[j]);
            start(args[i + 1], cmd);
            break;
        }
    }
    ::Sleep(run_ms);
    return 0;
}
