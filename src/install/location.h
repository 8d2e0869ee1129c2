// Where the application is installed, whether a chosen folder will do, and
// whether its executables are free to be replaced.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "install/footprint.h"  // APP_REGISTRY_KEY

namespace zelvar {

inline constexpr std::string_view WRITE_PROBE_NAME = ".zelvar-write-test";

// The registered install folder when it is an absolute path, else the default.
Result<std::string> find_install_dir();
// True when the folder's last component is "zelvar" in any ASCII letter case: the only
// folders this program installs into, empties or hands to the interpreter for removal.
bool is_zelvar_owned_dir(std::string_view dir);
// The folder itself when it is Zelvar's own, else that folder with "Zelvar" appended.
std::string zelvar_owned_dir(std::string_view dir);
// Where an install without a chosen folder goes: the registered folder when it is
// Zelvar's own, else a "Zelvar" folder inside it (whether or not either exists yet).
Result<std::string> registered_install_target();
// %LocalAppData%\Zelvar.
Result<std::string> default_install_dir();
// The folder to install into (the text with "Zelvar" appended unless it ends in it),
// or a message for the user. Writes and removes one probe file in the parent folder.
Result<std::string> validate_install_dir(std::string_view user_text);
// True when the path holds " & | < > % or a line break.
bool has_shell_unsafe_chars(std::string_view path);
// True once Zelvar.exe and zelvard.exe in the folder can be opened for writing,
// false when the time runs out first. Retries every 250 ms.
bool wait_until_unlocked(std::string_view install_dir, double seconds);
// Zelvar.exe, then zelvard.exe: those present that cannot be opened for writing.
std::vector<std::string> locked_app_files(std::string_view install_dir);

}  // namespace zelvar
