/*
 * Stops an elevated setup that would install for the wrong account, comparing the process's own
 * SID first with the desktop shell's and then with the owners of profile folders that contain the
 * install folder.
 */
#include "install/account_check.h"

#include "core/text.h"
#include "win/accounts.h"
#include "win/elevation.h"
#include "win/long_path.h"
#include "win/security.h"

namespace zelvar {
namespace {

bool same_sid(std::string_view a, std::string_view b) { return equals_ignore_ascii_case(a, b); }

}  // namespace

Status check_acting_account(std::string_view install_dir) {
    if (!win::runs_elevated()) return {};
    auto own = win::current_user_sid();
    if (!own) return fail(std::move(own.error()).context("check which account setup runs as"));
    // Without a shell SID this comparison is skipped, and the folder check below still runs.
    if (auto shell = win::shell_account_sid(); shell && !same_sid(*shell, *own))
        return fail(std::string(OTHER_ACCOUNT_MESSAGE));
    const std::string dir = trim(install_dir);
    if (dir.empty()) return {};
    for (const auto& profile : win::account_profiles())
        if (!same_sid(profile.sid, *own) && win::path_lies_in(dir, profile.folder)) return fail(std::string(OTHER_ACCOUNT_MESSAGE));
    return {};
}

}  // namespace zelvar
