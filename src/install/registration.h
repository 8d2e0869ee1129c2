// Registering the installed application with Windows, for the current user only.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// The "version" text of <install_dir>\resources\app\package.json, else SETUP_VERSION.
std::string installed_version(std::string_view install_dir);
// Refuses a folder whose text would break the quoting of the values written below.
Status check_quoting(std::string_view install_dir);
// HKCU\Software\Zelvar\Zelvar and the Add/Remove Programs entry (install/footprint.h).
Status write_uninstall_entry(std::string_view install_dir, std::string_view version);
// HKCU\Software\Classes\zelvar: zelvar:// links start Zelvar.exe with the link.
Status register_url_handler(std::string_view install_dir);

}  // namespace zelvar
