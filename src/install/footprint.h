// Everything an install leaves outside its folder, in one table: the registry keys and values
// it writes (the application key, the Add/Remove Programs entry, the zelvar:// URL scheme), the
// shortcuts it creates, and what the application adds itself that the uninstall takes away.
// Registration writes from here, the uninstall removes by here, and tests check both.
#pragma once
#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvar {

inline constexpr std::wstring_view APP_REGISTRY_KEY = L"Software\\Zelvar\\Zelvar";
inline constexpr std::wstring_view VENDOR_REGISTRY_KEY = L"Software\\Zelvar";
inline constexpr std::wstring_view UNINSTALL_REGISTRY_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvar";
inline constexpr std::wstring_view URL_SCHEME_REGISTRY_KEY = L"Software\\Classes\\zelvar";
inline constexpr std::wstring_view RUN_REGISTRY_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value under HKEY_CURRENT_USER: REG_SZ text or a REG_DWORD.
struct RegistryValue {
    std::wstring name;  // "" names the key's default value
    std::variant<std::string, DWORD> data;
};

// A key the install creates with its values, and the context put over a failure to create it
// (none when empty).
struct RegistryKeyWrite {
    std::wstring key;
    std::string create_context;
    std::vector<RegistryValue> values;
};

// The application key (the install folder) and the Add/Remove Programs entry.
std::vector<RegistryKeyWrite> app_registration(std::string_view install_dir, std::string_view version);
// zelvar:// links start Zelvar.exe with the link.
std::vector<RegistryKeyWrite> url_scheme_registration(std::string_view install_dir);

// What the uninstall deletes from the registry: these trees, in this order (the vendor key
// holds the application key and whatever the application kept beside it)...
inline constexpr std::wstring_view UNINSTALL_REMOVES_KEYS[] = {URL_SCHEME_REGISTRY_KEY, UNINSTALL_REGISTRY_KEY,
                                                               APP_REGISTRY_KEY, VENDOR_REGISTRY_KEY};
// ...and the value with which the application starts with Windows (it writes that itself).
struct RegistryValueName {
    std::wstring_view key;
    std::wstring_view name;
};
inline constexpr RegistryValueName UNINSTALL_REMOVES_VALUES[] = {{RUN_REGISTRY_KEY, L"Zelvar"}};

// The shortcuts, in the order they are created: the Start Menu's always, the Desktop's when asked.
enum class ShortcutFolder { start_menu_programs, desktop };
struct Shortcut {
    ShortcutFolder folder;
    std::string_view name;
    std::string_view what;  // in a failure's context: "write <what> at <path>"
};
inline constexpr std::string_view SHORTCUT_NAME = "Zelvar.lnk";
inline constexpr Shortcut SHORTCUTS[] = {
    {ShortcutFolder::start_menu_programs, SHORTCUT_NAME, "start menu shortcut"},
    {ShortcutFolder::desktop, SHORTCUT_NAME, "desktop shortcut"},
};

}  // namespace zelvar
