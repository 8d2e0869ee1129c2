// Error values for failures reported by the operating system.
#pragma once
#include <windows.h>

#include <string>

#include "core/error.h"

namespace zelvar::win {

// The system's message for a Win32 error code, without the trailing line break.
std::string system_message(DWORD code);

// "<message> (os error N)": file-system and process failures.
Error os_error(DWORD code);
inline Error last_os_error() { return os_error(::GetLastError()); }

// "<message> (0x8007XXXX)", or only the HRESULT without a message: security and registry failures.
Error hresult_error(HRESULT hr);
inline Error win32_hresult_error(DWORD code) { return hresult_error(HRESULT_FROM_WIN32(code)); }

}  // namespace zelvar::win
