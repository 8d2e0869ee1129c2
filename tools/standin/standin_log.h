// What the stand-in programs share: reading the environment variables that tests set, and
// appending a line in UTF-8 to the log file one of them names. Header-only, so that each
// stand-in stays a small program of its own.
#pragma once
#include <windows.h>

#include <string>

namespace standin {

// The variable's value, or "" when it is unset or longer than 1023 characters.
inline std::wstring environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return n == 0 || n >= 1024 ? std::wstring() : std::wstring(buffer, n);
}

// Appends the line (with its own line break) to the file that the variable names, if any.
inline void append_to_log(const wchar_t* log_variable, const std::wstring& line) {
    const std::wstring path = environment(log_variable);
    if (path.empty()) return;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), utf8.data(), bytes, nullptr, nullptr);
    HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    ::WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
}

}  // namespace standin
