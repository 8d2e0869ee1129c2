// The install pipeline with payload files (no server): stages, both shortcuts, and
// the failures that must stop it where they happen.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include "core/win_path.h"
#include "install/account_check.h"
#include "install/install_pipeline.h"
#include "install/shortcuts.h"
#include "support/test_support.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/security.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Runs install_pipeline for real against disk and registry, and check_acting_account on its own.
// The fixture copies payloads into a scratch folder, and its sink records the stage names in
// order, so the list shows how far a run got, while file and registry checks show what it left
// behind. Tests about a second account add a profile entry under HKEY_LOCAL_MACHINE and steer the
// check through two environment variables. The registry key and both shortcuts belong to the whole
// user account, so these tests must not run side by side under one account.
class Stages : public EventSink {
public:
    std::vector<std::string> stages;
    Status emit(const std::string& event, const std::string& json) override {
        // A wrong event name fails the test but lets the run go on. Malformed JSON, or a stage
        // that is missing or not a string, throws instead. The empty Status returned below counts
        // as success, so the sink never stops the pipeline.
        EXPECT_EQ(event, "install-progress");
        auto doc = nlohmann::json::parse(json);
        stages.push_back(doc["stage"].get<std::string>());
        return {};
    }
};

class InstallPipeline : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and payloads and
    // install are built from it.
    test::ScratchDir root;
    std::string payloads = root / "payloads";
    std::string install = root / "Games\\Zelvar";
    std::string start_link = path_join(*start_menu_programs_dir(), "Zelvar.lnk");
    std::string desktop_link = path_join(*win::known_folder_path(FOLDERID_Desktop), "Zelvar.lnk");
    Stages sink;

    // Cleans up before the test, since the registry key and the shortcuts lie outside the scratch
    // folder. Leftovers from an earlier test would make registered() or a shortcut check true
    // without this run having done anything.
    void SetUp() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
        ::DeleteFileW(win::wide(start_link).c_str());
        ::DeleteFileW(win::wide(desktop_link).c_str());
        test::make_dir(payloads);
        // Only the parent of the install folder is made; creating Zelvar below it is left to the
        // pipeline.
        test::make_dir(root / "Games");
        // Each signature must sit beside its zip under the same name plus .sig. A failed copy is
        // fatal here, and googletest then skips the test body.
        for (const char* f : {"full.zip", "full.zip.sig", "partial.zip", "partial.zip.sig"})
            ASSERT_TRUE(::CopyFileW(win::wide(path_join("C:\\zt\\data\\payloads", f)).c_str(),
                                    win::wide(path_join(payloads, f)).c_str(), FALSE))
                << f;
    }
    // Without a dir this fills in the scratch install folder, so a run from here never reaches the
    // registered or default folder. A test that wants that lookup has to call install_pipeline
    // itself with install_dir unset.
    Status run(std::optional<std::string> payload, bool desktop = false, std::optional<std::string> dir = {}) {
        InstallOpts opts;
        opts.payload_file = std::move(payload);
        opts.desktop_shortcut = desktop;
        opts.install_dir = dir ? dir : std::optional<std::string>(install);
        return install_pipeline(opts, &sink);
    }
    static bool registered() { return test::user_key_exists(L"Software\\Zelvar\\Zelvar"); }
};

TEST_F(InstallPipeline, PayloadFileWithBothShortcuts) {
    auto r = run(payloads + "\\full.zip", true);
    ASSERT_TRUE(r) << r.error().text();
    // The whole list is compared, so a stage that is added, dropped or moved fails the test.
    EXPECT_EQ(sink.stages, (std::vector<std::string>{"Getting ready", "Reading the files", "Checking the download",
                                                      "Unpacking", "Adding the uninstaller",
                                                      "Registering Zelvar with Windows", "Creating shortcuts", "Done"}));
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar.exe"));
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar-Uninstall.exe"));
    EXPECT_TRUE(test::path_exists(start_link));
    EXPECT_TRUE(test::path_exists(desktop_link));
    EXPECT_TRUE(registered());
}

TEST_F(InstallPipeline, MissingSignatureStopsBeforeUnpacking) {
    ::DeleteFileW(win::wide(payloads + "\\full.zip.sig").c_str());
    auto r = run(payloads + "\\full.zip");
    ASSERT_FALSE(r);
    // outermost() gives just the outer context, while text() joins the whole chain with colons
    // down to the system cause, here error 2, file not found.
    EXPECT_EQ(r.error().outermost(), "read signature beside " + payloads + "\\full.zip");
    EXPECT_TRUE(r.error().text().ends_with("(os error 2)")) << r.error().text();
    EXPECT_EQ(sink.stages, (std::vector<std::string>{"Getting ready", "Reading the files"}));
    EXPECT_FALSE(test::path_exists(install + "\\Zelvar.exe"));
}

TEST_F(InstallPipeline, EmptyPayloadFileTextNeverFallsBackToDownloading) {
    // An empty string is still a present optional, so it counts as a chosen payload file. The path
    // in the message is empty, which is why the expected text ends in a space.
    auto r = run(std::string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "read payload ");
    EXPECT_EQ(sink.stages, (std::vector<std::string>{"Getting ready", "Reading the files"}));
}

TEST_F(InstallPipeline, PayloadWithoutTheAppFailsAtTheStartMenuAfterRegistering) {
    // This payload passes the signature check and unpacks, so the failure comes late. Registration
    // runs before the shortcuts and is not undone, hence the key and zelvard.exe remain. The Start
    // menu link is tried first, so its failure also keeps the requested desktop link from being
    // made.
    auto r = run(payloads + "\\partial.zip", true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("create shortcuts: write start menu shortcut at " + start_link +
                                             ": build ShellLink from target: "))
        << r.error().text();
    EXPECT_TRUE(r.error().text().ends_with("(os error 2)")) << r.error().text();
    EXPECT_EQ(sink.stages.back(), "Creating shortcuts");
    EXPECT_TRUE(registered());
    EXPECT_FALSE(test::path_exists(desktop_link));
    EXPECT_TRUE(test::path_exists(install + "\\zelvard.exe"));
}

TEST_F(InstallPipeline, RelativeFolderIsRefusedAfterOneEvent) {
    auto r = run(payloads + "\\full.zip", false, std::string("Apps"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Choose a full path, for example D:\\Apps.");
    EXPECT_EQ(sink.stages, std::vector<std::string>{"Getting ready"});
}

TEST_F(InstallPipeline, ChosenFolderGetsZelvarAppended) {
    // Passes the parent, root\Games, and expects the application in root\Games\Zelvar, which is
    // the fixture's install path.
    auto r = run(payloads + "\\full.zip", false, root / "Games");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar.exe"));
}

// Another account on the machine, whose profile Windows lists (an expandable path, as
// Windows writes them).
class OtherAccount {
public:
    static constexpr wchar_t SID[] = L"S-1-5-21-1111-2222-3333-1001";
    // Writing under HKEY_LOCAL_MACHINE needs administrator rights on Windows.
    OtherAccount() {
        const std::wstring path = L"%SystemDrive%\\users\\other";
        ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key().c_str(), L"ProfileImagePath", REG_EXPAND_SZ, path.c_str(),
                          DWORD((path.size() + 1) * sizeof(wchar_t)));
        test::make_dir("C:\\users\\other");
        test::make_dir("C:\\users\\other\\Games");
    }
    // Runs on scope exit, so the machine-wide entry goes even when a failed ASSERT leaves the test
    // early.
    ~OtherAccount() {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
        test::remove_tree("C:\\users\\other");
    }
    static std::string sid() { return win::narrow(SID); }

private:
    static std::wstring key() {
        return std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + SID;
    }
};

// Elevated (a split token, full), setup acts only for its own account: the signed-in user's
// desktop must be its own, and the folder must not lie in another account's profile. Any other
// elevation leaves both alone.
TEST(AccountCheck, ElevatedCopyActsOnlyForItsOwnAccount) {
    OtherAccount other;
    const std::string own = *win::current_user_sid();
    const std::string mine = path_join(*win::known_folder_path(FOLDERID_LocalAppData), "Zelvar");
    const std::string profile = *win::known_folder_path(FOLDERID_Profile);
    struct Case {
        const char* elevation;
        std::string shell;  // "" leaves the shell's own answer (Wine has no shell window)
        std::string dir;
        bool refused;
    };
    const Case cases[] = {
        {"default", "", "C:\\users\\other\\Games\\Zelvar", false},
        {"limited", "", "C:\\users\\other\\Games\\Zelvar", false},
        {"default", OtherAccount::sid(), mine, false},
        {"full", "", mine, false},
        {"full", "", "C:\\Games\\Zelvar", false},
        {"full", "", "", false},
        {"full", "", "C:\\users\\other\\Games\\Zelvar", true},
        {"full", "", "C:\\users\\other", true},
        {"full", "", "c:/USERS/Other/Games", true},
        {"full", "", profile + "\\..\\other\\Zelvar", true},
        {"full", "", "  C:\\users\\other\\Zelvar  ", true},
        {"full", "", "C:\\users\\otherwise\\Zelvar", false},
        {"full", OtherAccount::sid(), mine, true},
        {"full", own, mine, false},
        {"full", "none", mine, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.elevation) + " shell=" + c.shell + " dir=" + c.dir);
        test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", c.elevation);
        // Optional, so that a row with an empty shell leaves the variable untouched instead of
        // setting it to an empty text.
        std::optional<test::ScopedEnv> shell;
        if (!c.shell.empty()) shell.emplace(L"ZELVAR_SHELL_ACCOUNT", c.shell);
        auto checked = check_acting_account(c.dir);
        EXPECT_EQ(!checked, c.refused);
        if (!checked) {
            EXPECT_EQ(checked.error().text(), std::string(OTHER_ACCOUNT_MESSAGE));
        }
    }
}

// Refused before anything is written: no folder, no probe file beside it, no registry entry,
// no shortcut; the same install for the process's own account goes through.
TEST_F(InstallPipeline, ElevatedInstallForAnotherAccountWritesNothing) {
    OtherAccount other;
    test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", "full");
    struct Case {
        const char* what;
        std::optional<std::string> dir;  // none: the registered or default folder
        std::string shell;
    };
    // Each row has one reason to be refused: the first has no shell account but a foreign folder,
    // the second the process's own default folder but a foreign shell account.
    const Case cases[] = {
        {"a folder in another account's profile", std::string("C:\\users\\other\\Games"), "none"},
        {"the default folder, another account signed in", std::nullopt, OtherAccount::sid()},
    };
    const std::string default_dir = path_join(*win::known_folder_path(FOLDERID_LocalAppData), "Zelvar");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedEnv shell(L"ZELVAR_SHELL_ACCOUNT", c.shell);
        // The sink lives for the whole test and appends, so the stages of the previous round must
        // go first.
        sink.stages.clear();
        InstallOpts opts;
        opts.payload_file = payloads + "\\full.zip";
        opts.install_dir = c.dir;
        // Called directly because run() would replace the unset folder with the scratch one.
        auto r = install_pipeline(opts, &sink);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), std::string(OTHER_ACCOUNT_MESSAGE));
        EXPECT_EQ(sink.stages, std::vector<std::string>{"Getting ready"});
        EXPECT_TRUE(test::names_in("C:\\users\\other\\Games").empty());
        // Holds only if the account running the tests has no Zelvar in its default folder
        // beforehand.
        EXPECT_FALSE(test::path_exists(default_dir));
        EXPECT_FALSE(registered());
        EXPECT_FALSE(test::path_exists(start_link));
    }
    // Elevation is still "full" here; the shell account now matches and the folder is the scratch
    // one, so the check lets the install through.
    test::ScopedEnv shell(L"ZELVAR_SHELL_ACCOUNT", *win::current_user_sid());
    auto mine = run(payloads + "\\full.zip");
    ASSERT_TRUE(mine) << mine.error().text();
    EXPECT_TRUE(test::path_exists(install + "\\Zelvar.exe"));
    EXPECT_TRUE(registered());
}

}  // namespace
}  // namespace zelvar
