// The elevated copy installs only for the account that elevated it. A standard user who
// types an administrator's password gets a process that runs as that administrator: its
// registry entries, shortcuts and folder permissions would all be the administrator's, and
// a folder in the user's own profile would be locked against the user.
#pragma once
#include <string_view>

#include "core/error.h"

namespace zelvar {

inline constexpr std::string_view OTHER_ACCOUNT_MESSAGE =
    "Setup is running as an administrator account other than yours, so run it again without administrator "
    "rights to install Zelvar for yourself.";

// Only while the process runs elevated (win::runs_elevated): OTHER_ACCOUNT_MESSAGE when the
// desktop shell runs as another account than this process's token, or when install_dir
// (blank: not looked at) lies in another account's profile folder. Writes nothing.
Status check_acting_account(std::string_view install_dir);

}  // namespace zelvar
