// The accounts of the machine as far as the setup program asks about them: who is signed
// in at the desktop, and where each account's profile folder lies.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zelvar::win {

// The SID of the account that runs the desktop shell (the process of GetShellWindow): the
// user who is signed in. None when there is no shell window or its token cannot be read.
// Dev builds: ZELVAR_SHELL_ACCOUNT names it instead ("none": no shell).
std::optional<std::string> shell_account_sid();

struct AccountProfile {
    std::string sid;
    std::string folder;  // environment variables expanded
};

// Every profile that Windows lists (HKLM\...\ProfileList\<SID>\ProfileImagePath), in listing
// order; entries that cannot be read are left out.
std::vector<AccountProfile> account_profiles();

}  // namespace zelvar::win
