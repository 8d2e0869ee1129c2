#include "install/registration.h"

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/win_path.h"
#include "core/text.h"
#include "install/location.h"
#include "win/file_contents.h"
#include "win/registry.h"

namespace zelvar {
std::string installed_version(std::string_view install_dir) {
    auto bytes = win::read_whole_file(path_join(path_join(path_join(install_dir, "resources"), "app"), "package.json"));
    if (!bytes) return std::string(SETUP_VERSION);
    // Throws on invalid UTF-8 or JSON; both mean "no usable version".
    auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::string(SETUP_VERSION);
    auto it = doc.find("version");
    if (it == doc.end() || !it->is_string()) return std::string(SETUP_VERSION);
    return it->get<std::string>();
}

Status check_quoting(std::string_view install_dir) {
    if (has_shell_unsafe_chars(install_dir))
        return fail("install directory contains characters that would break registry / command-line quoting: " +
                    std::string(install_dir));
    return {};
}

Status write_uninstall_entry(std::string_view install_dir, std::string_view version) {
    if (auto ok = check_quoting(install_dir); !ok) return ok;

    auto app_key = win::create_user_key(std::wstring(APP_REGISTRY_KEY));
    if (!app_key) return fail(std::move(app_key.error()).context("create HKCU\\Software\\Zelvar\\Zelvar"));
    if (auto ok = win::set_string_value(app_key->get(), L"", install_dir); !ok) return ok;
    app_key->reset();

    auto entry = win::create_user_key(std::wstring(UNINSTALL_REGISTRY_KEY));
    if (!entry) return fail(std::move(entry.error()).context("create HKCU\\...\\Uninstall\\Zelvar"));
    const std::string exe = path_join(install_dir, APP_EXE);
    const std::string uninstaller = path_join(install_dir, UNINSTALLER_EXE);
    const std::pair<const wchar_t*, std::string> texts[] = {
        {L"DisplayName", "Zelvar"},
        {L"DisplayIcon", in_quotes(exe)},
        {L"DisplayVersion", std::string(version)},
        {L"Publisher", "Zelvar"},
        {L"InstallLocation", in_quotes(install_dir)},
        {L"UninstallString", in_quotes(uninstaller) + " --uninstall"},
        {L"MainBinaryName", std::string(APP_EXE)},
    };
    for (const auto& [name, text] : texts)
        if (auto ok = win::set_string_value(entry->get(), name, text); !ok) return ok;
    const std::pair<const wchar_t*, DWORD> numbers[] = {{L"NoModify", 1}, {L"NoRepair", 1}, {L"EstimatedSize", 120000}};
    for (const auto& [name, value] : numbers)
        if (auto ok = win::set_dword_value(entry->get(), name, value); !ok) return ok;
    return {};
}

Status register_url_handler(std::string_view install_dir) {
    if (auto ok = check_quoting(install_dir); !ok) return ok;
    const std::wstring scheme(URL_SCHEME_REGISTRY_KEY);
    auto key = win::create_user_key(scheme);
    if (!key) return fail(std::move(key.error()).context("create HKCU\\Software\\Classes\\zelvar"));
    if (auto ok = win::set_string_value(key->get(), L"", "URL:zz.zelvar.desktop protocol"); !ok) return ok;
    if (auto ok = win::set_string_value(key->get(), L"URL Protocol", ""); !ok) return ok;
    key->reset();

    const std::string exe = in_quotes(path_join(install_dir, APP_EXE));
    const std::pair<std::wstring, std::string> defaults[] = {
        {scheme + L"\\DefaultIcon", exe + ",0"},
        {scheme + L"\\shell\\open\\command", exe + " \"%1\""},
    };
    for (const auto& [subkey, text] : defaults) {
        auto sub = win::create_user_key(subkey);
        if (!sub) return fail(std::move(sub.error()));
        if (auto ok = win::set_string_value(sub->get(), L"", text); !ok) return ok;
    }
    return {};
}

}  // namespace zelvar
