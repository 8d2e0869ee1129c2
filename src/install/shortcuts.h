// Start Menu and Desktop shortcuts to the application.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"
#include "install/footprint.h"

namespace zelvar {

// %APPDATA%\Microsoft\Windows\Start Menu\Programs, asked of Windows.
Result<std::string> start_menu_programs_dir();
// Where a shortcut of the footprint goes (install/footprint.h), asked of Windows.
Result<std::string> shortcut_path(const Shortcut& shortcut);
// A shell link to target written at shortcut (its folder created first).
Status write_shortcut(std::string_view target, std::string_view shortcut);
// Zelvar.lnk in the Start Menu, and on the Desktop when asked (SHORTCUTS).
Status create_shortcuts(std::string_view install_dir, bool desktop);

}  // namespace zelvar
