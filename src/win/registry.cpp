/*
 * Reads, writes and deletes registry values, with RegKey closing the keys it opens.
 * create_user_key gives a key that set_string_value and set_dword_value can write to, while the
 * deleting functions take a subkey path and need no open key. Reading gives no reason for a
 * failure; the others turn the status code into an error.
 */
#include "win/registry.h"

#include <vector>

#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar::win {

std::optional<std::string> read_string_value(HKEY root, const std::wstring& subkey, const std::wstring& name) {
    RegKey key;
    if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer, this call only reports the type and the size in bytes.
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // The extra unit covers an odd byte count: 7 bytes give 3 + 1 = 4 units, or 8 bytes.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = size;
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &read) != ERROR_SUCCESS)
        return std::nullopt;
    // Another program may have replaced the value between the two calls, so the type is checked
    // again; a value that outgrew the size has already failed with ERROR_MORE_DATA.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::wstring_view text(buffer.data(), read / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    return narrow_strict(text);
}

}  // namespace zelvar::win

#include "win/system_error.h"

namespace zelvar::win {

Result<RegKey> create_user_key(const std::wstring& subkey) {
    RegKey key;
    LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_WRITE, nullptr, key.out(), nullptr);
    if (rc != ERROR_SUCCESS) return fail(win32_hresult_error(static_cast<DWORD>(rc)));
    return key;
}

Status set_string_value(HKEY key, const std::wstring& name, std::string_view text) {
    std::wstring data = wide(text);
    // A text of two letters gives (2 + 1) * 2 = 6 bytes.
    auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    LSTATUS rc = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (rc != ERROR_SUCCESS) return fail(win32_hresult_error(static_cast<DWORD>(rc)));
    return {};
}

Status set_dword_value(HKEY key, const std::wstring& name, DWORD value) {
    LSTATUS rc = ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc != ERROR_SUCCESS) return fail(win32_hresult_error(static_cast<DWORD>(rc)));
    return {};
}

Status delete_user_tree(const std::wstring& subkey) {
    LSTATUS rc = ::RegDeleteTreeW(HKEY_CURRENT_USER, subkey.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fail(win32_hresult_error(static_cast<DWORD>(rc)));
    return {};
}

Status delete_user_value(const std::wstring& subkey, const std::wstring& name) {
    RegKey key;
    LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_SET_VALUE, key.out());
    // rc carries the open's result on, so a missing key skips the delete and meets the same test
    // as a missing value.
    if (rc == ERROR_SUCCESS) rc = ::RegDeleteValueW(key.get(), name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return fail(win32_hresult_error(static_cast<DWORD>(rc)));
    return {};
}

}  // namespace zelvar::win
