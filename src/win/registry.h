// Reading the current user's registry.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace zelvar::win {

// A REG_SZ or REG_EXPAND_SZ value (not expanded), trailing NULs dropped; none for a
// missing key or value, another type, a failed read or text that is not valid UTF-16.
std::optional<std::string> read_string_value(HKEY root, const std::wstring& subkey, const std::wstring& name);

}  // namespace zelvar::win
