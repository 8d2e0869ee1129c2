/*
 * Builds Error values from operating-system codes. os_error and hresult_error both take the
 * system's text from system_message and append the code, so a code without a text still gives a
 * message: the code alone.
 */
#include "win/system_error.h"

#include <cstdio>

#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar::win {

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of a buffer it allocates,
    // hence the cast of the pointer's own address.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Takes ownership before the early return, so that the buffer is released on each path.
    LocalMemory owner(buffer);
    if (n == 0 || !buffer) return {};
    std::wstring_view text(buffer, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    return narrow(text);
}

Error os_error(DWORD code) {
    std::string msg = system_message(code);
    std::string suffix = "(os error " + std::to_string(code) + ")";
    return Error::message(msg.empty() ? suffix : msg + " " + suffix);
}

Error hresult_error(HRESULT hr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
    std::string msg = system_message(static_cast<DWORD>(hr));
    return Error::message(msg.empty() ? std::string(hex) : msg + " (" + hex + ")");
}

}  // namespace zelvar::win
