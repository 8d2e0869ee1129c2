/*
 * Writes the registry keys for the install and reads the installed version from its package.json.
 * Both registrations check the folder's text before they hand their list of keys to write_keys, so
 * a refused folder leaves the registry untouched. The version lookup has no error result: whatever
 * is missing or malformed gives SETUP_VERSION.
 */
#include "install/registration.h"

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/win_path.h"
#include "core/text.h"
#include "install/footprint.h"
#include "install/location.h"
#include "win/file_contents.h"
#include "win/registry.h"

namespace zelvar {
std::string installed_version(std::string_view install_dir) {
    auto bytes = win::read_whole_file(path_join(path_join(path_join(install_dir, "resources"), "app"), "package.json"));
    if (!bytes) return std::string(SETUP_VERSION);
    // Throws on invalid UTF-8 or JSON; both mean "no usable version".
    auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    // The parse runs with exceptions off, so bad input arrives here as a discarded value.
    if (doc.is_discarded() || !doc.is_object()) return std::string(SETUP_VERSION);
    auto it = doc.find("version");
    // A version that is not text, such as the number 2, also falls back; get<std::string> would
    // throw on it.
    if (it == doc.end() || !it->is_string()) return std::string(SETUP_VERSION);
    return it->get<std::string>();
}

Status check_quoting(std::string_view install_dir) {
    if (has_shell_unsafe_chars(install_dir))
        return fail("install directory contains characters that would break registry / command-line quoting: " +
                    std::string(install_dir));
    return {};
}

namespace {

// Stops at the first failure; keys and values written before it stay.
Status write_keys(const std::vector<RegistryKeyWrite>& writes) {
    for (const auto& write : writes) {
        auto key = win::create_user_key(write.key);
        if (!key) return fail(std::move(key.error()).context_unless_empty(write.create_context));
        for (const auto& value : write.values) {
            // A DWORD is stored as a number; anything else must be a std::string, or std::get
            // throws.
            Status set = std::holds_alternative<DWORD>(value.data)
                             ? win::set_dword_value(key->get(), value.name, std::get<DWORD>(value.data))
                             : win::set_string_value(key->get(), value.name, std::get<std::string>(value.data));
            if (!set) return set;
        }
    }
    return {};
}

}  // namespace

Status write_uninstall_entry(std::string_view install_dir, std::string_view version) {
    if (auto ok = check_quoting(install_dir); !ok) return ok;
    return write_keys(app_registration(install_dir, version));
}

Status register_url_handler(std::string_view install_dir) {
    if (auto ok = check_quoting(install_dir); !ok) return ok;
    return write_keys(url_scheme_registration(install_dir));
}

}  // namespace zelvar
