/*
 * Turns a program and its arguments into one command line, starts it and waits for its exit.
 * start_process gets the line from build_command_line, which passes each argument through
 * quote_argument, and returns the handle that wait_for_exit needs. split_command_line goes the
 * other way.
 */
#include "win/process_launch.h"

#include <shellapi.h>

#include "win/system_error.h"

namespace zelvar::win {

std::vector<std::wstring> split_command_line(const std::wstring& command_line) {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(command_line.c_str(), &count);
    // The array and its strings are one block, copied into the vector before the owner frees it.
    LocalMemory owner(argv);
    return argv ? std::vector<std::wstring>(argv, argv + count) : std::vector<std::wstring>{};
}

std::wstring quote_argument(std::wstring_view arg, bool always_quote) {
    // An empty argument must be quoted, or it would vanish from the line.
    if (!always_quote && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: one backslash before a quote
        // becomes 1 * 2 + 1 = 3, the last of which escapes the quote.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so the single backslash ending "C:\my dir\" becomes two.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
    // argv[0] is split without backslash escapes: plain quotes are right for any path.
    std::wstring line = L"\"" + std::wstring(program) + L"\"";
    for (const auto& a : args) line += L" " + quote_argument(a);
    return line;
}

Result<Handle> start_process(const std::wstring& program, const std::vector<std::wstring>& args,
                             const StartOptions& options) {
    std::wstring line = build_command_line(program, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, options.creation_flags, nullptr,
                          options.current_dir, &si, &pi))
        return fail(last_os_error());
    Handle thread(pi.hThread);
    return Handle(pi.hProcess);
}

Result<std::optional<DWORD>> wait_for_exit(HANDLE process, DWORD timeout_ms) {
    DWORD r = ::WaitForSingleObject(process, timeout_ms);
    if (r == WAIT_TIMEOUT) return std::optional<DWORD>{};
    if (r != WAIT_OBJECT_0) return fail(last_os_error());
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) return fail(last_os_error());
    return std::optional<DWORD>{code};
}

}  // namespace zelvar::win
