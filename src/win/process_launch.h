// Starting programs: command lines that CommandLineToArgvW splits back exactly.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "win/handles.h"

namespace zelvar::win {

// One argument quoted (only when needed) so that CommandLineToArgvW returns it unchanged:
// backslashes before a quote and at the end of a quoted argument are doubled.
// With always_quote, the argument is wrapped in quotes even when it needs none.
std::wstring quote_argument(std::wstring_view arg, bool always_quote = false);

// "<program>" arg1 arg2 ...: the program path always quoted (it may hold spaces).
std::wstring build_command_line(std::wstring_view program, const std::vector<std::wstring>& args);

struct StartOptions {
    DWORD creation_flags = CREATE_NO_WINDOW;
    const wchar_t* current_dir = nullptr;  // null: inherit
};

// The arguments of a command line as CommandLineToArgvW splits it (program first); empty when
// it cannot.
std::vector<std::wstring> split_command_line(const std::wstring& command_line);

// CreateProcessW with the program's absolute path; the process handle, thread handle closed.
Result<Handle> start_process(const std::wstring& program, const std::vector<std::wstring>& args,
                             const StartOptions& options = {});

// Waits for the process (INFINITE allowed); its exit code, or none when the wait timed out.
Result<std::optional<DWORD>> wait_for_exit(HANDLE process, DWORD timeout_ms);

}  // namespace zelvar::win
