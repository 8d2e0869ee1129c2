// How the process counts as elevated, and whose desktop it is: the dev seams choose, and
// "token" reads the real token, which under Wine is always a full (elevated) one.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "support/test_support.h"
#include "win/accounts.h"
#include "win/elevation.h"
#include "win/security.h"

namespace zelvar {
namespace {

TEST(Elevation, TheSeamChoosesAndTokenReadsTheRealToken) {
    using win::ElevationType;
    struct Case {
        std::optional<std::string> setting;
        ElevationType type;
    };
    const Case cases[] = {
        {std::nullopt, ElevationType::default_type},  // unset: as every test before elevation mattered
        {"default", ElevationType::default_type},
        {"limited", ElevationType::limited},
        {"full", ElevationType::full},
        {"Full", ElevationType::default_type},
        {"token", ElevationType::full},  // what Wine gives every process (TokenElevationType 2)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or("(unset)"));
        std::optional<test::ScopedEnv> env;
        if (c.setting) env.emplace(L"ZELVAR_ELEVATION_TYPE", *c.setting);
        EXPECT_EQ(win::elevation_type(), c.type);
        EXPECT_EQ(win::runs_elevated(), c.type == ElevationType::full);
    }
}

TEST(Accounts, TheShellsAccountAndTheProfileList) {
    // Wine has no desktop shell window, so without the seam no account is known.
    EXPECT_EQ(::GetShellWindow(), nullptr);
    EXPECT_EQ(win::shell_account_sid(), std::nullopt);
    {
        test::ScopedEnv shell(L"ZELVAR_SHELL_ACCOUNT", "S-1-5-21-1-2-3-1001");
        EXPECT_EQ(win::shell_account_sid(), "S-1-5-21-1-2-3-1001");
    }
    {
        test::ScopedEnv shell(L"ZELVAR_SHELL_ACCOUNT", "none");
        EXPECT_EQ(win::shell_account_sid(), std::nullopt);
    }
    // Wine lists its one user's profile.
    const std::string own = *win::current_user_sid();
    bool listed = false;
    for (const auto& profile : win::account_profiles())
        if (profile.sid == own) listed = !profile.folder.empty() && profile.folder.find('%') == std::string::npos;
    EXPECT_TRUE(listed) << own;
}

}  // namespace
}  // namespace zelvar
