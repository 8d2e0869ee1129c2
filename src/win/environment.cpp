/*
 * Copies one environment variable through a fixed stack buffer, giving the complete value or none.
 */
#include "win/environment.h"

#include <windows.h>

namespace zelvar::win {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    wchar_t buffer[2048];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 2048);
    // For a value that does not fit, n is the size needed, terminator included, so it exceeds
    // 2048.
    if (n == 0 || n >= 2048) return std::nullopt;
    return std::wstring(buffer, n);
}

}  // namespace zelvar::win
