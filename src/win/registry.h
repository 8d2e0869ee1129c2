// Reading, writing and deleting in the current user's registry.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "core/error.h"
#include "win/handles.h"

namespace zelvar::win {

// A REG_SZ or REG_EXPAND_SZ value (not expanded), trailing NULs dropped; none for a
// missing key or value, another type, a failed read or text that is not valid UTF-16.
std::optional<std::string> read_string_value(HKEY root, const std::wstring& subkey, const std::wstring& name);

// RegCreateKeyExW under HKEY_CURRENT_USER (non-volatile, KEY_READ | KEY_WRITE);
// a failure reads as the system message and its HRESULT.
Result<RegKey> create_user_key(const std::wstring& subkey);
// REG_SZ with its terminating NUL counted; "" names the default value.
Status set_string_value(HKEY key, const std::wstring& name, std::string_view text);
// REG_DWORD, 4 bytes.
Status set_dword_value(HKEY key, const std::wstring& name, DWORD value);

// RegDeleteTreeW under HKEY_CURRENT_USER: the key, its values and every subkey. A key that is
// not there counts as deleted.
Status delete_user_tree(const std::wstring& subkey);
// One value of a key under HKEY_CURRENT_USER; a missing key or value counts as deleted.
Status delete_user_value(const std::wstring& subkey, const std::wstring& name);

}  // namespace zelvar::win
