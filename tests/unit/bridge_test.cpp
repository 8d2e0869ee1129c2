// The page's commands, answered by the native bridge without any web view.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/win_path.h"
#include "install/registration.h"
#include "support/test_support.h"
#include "win/known_folders.h"
#include "win/unicode.h"
#include "window/bridge.h"
#include "window/shell_actions.h"

namespace zelvar {
namespace {

using json = nlohmann::json;

// Stands in for the Windows shell: it records what the bridge asks for and returns the answer a
// test has set, so no browser, consent prompt or folder picker opens.
class RecordingShell : public ShellActions {
public:
    struct Call { std::string verb, file, parameters; int show; };
    std::vector<Call> calls;
    // ShellExecuteW reports success with a value above 32, so 42 is a success and the 2 and 5 set
    // by tests are failures.
    INT_PTR answer = 42;
    std::vector<std::string> picker_starts;
    // Has three states: an error, a folder, or success without a folder, which is a picker the
    // user cancelled and the default here.
    Result<std::optional<std::string>> picked = std::optional<std::string>{};

    INT_PTR shell_execute(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters,
                          int show) override {
        calls.push_back({win::narrow(verb), win::narrow(file), win::narrow(parameters), show});
        return answer;
    }
    // Starts through the desktop shell, as the signed-in user.
    struct ShellStart { std::string file, parameters, folder; };
    // Kept apart from `calls`, so a test can tell which of the two routes a start took.
    std::vector<ShellStart> shell_starts;
    Status shell_answer;
    Status open_as_signed_in_user(const std::wstring& file, const std::wstring& parameters,
                                  const std::wstring& folder) override {
        shell_starts.push_back({win::narrow(file), win::narrow(parameters), win::narrow(folder)});
        return shell_answer;
    }
    Result<std::optional<std::string>> pick_folder(const std::string& title, const std::string& start) override {
        // Checked here so that each test that opens the picker also verifies its title.
        EXPECT_EQ(title, "Choose where to install Zelvar");
        picker_starts.push_back(start);
        return picked;
    }
};

// Runs the bridge against the recording shell, but with the account's real registry key and
// settings folder. Tests that share an account must therefore not run at the same time.
class Bridge : public ::testing::Test {
protected:
    RecordingShell shell;
    test::ScratchDir root;
    // Only the program name is given, so no switch influences the commands; tests that need one
    // build their own bridge.
    CommandBridge bridge{CommandLine({"setup.exe"}), nullptr};
    std::string settings_dir = path_join(*win::known_folder_path(FOLDERID_RoamingAppData), "zelvar");

    void SetUp() override {
        // The key is deleted here as well as in TearDown, because a run that ended early may have
        // left a registration behind.
        set_shell_actions_for_tests(&shell);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
    }
    void TearDown() override {
        // The bridge's code reaches the shell through a global pointer, which must be cleared
        // before the `shell` member is destroyed.
        set_shell_actions_for_tests(nullptr);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
        test::remove_tree(settings_dir);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void register_folder(const std::string& dir) { ASSERT_TRUE(write_uninstall_entry(dir, "1")); }
    CommandAnswer call(std::string_view name, json args = json::object()) { return bridge.call(name, args); }
};

// The kind is looked up from the name alone, without running the command.
TEST_F(Bridge, CommandKinds) {
    for (const char* name : {"current_mode", "current_theme", "current_install_path", "relaunch_elevated", "open_link"})
        EXPECT_EQ(CommandBridge::kind_of(name), CommandKind::sync) << name;
    for (const char* name : {"pick_install_dir", "run_install", "run_uninstall", "launch_app"})
        EXPECT_EQ(CommandBridge::kind_of(name), CommandKind::async) << name;
    // Names match by exact case, and an unknown one has no kind instead of a default.
    EXPECT_EQ(CommandBridge::kind_of("Run_Install"), std::nullopt);
}

TEST_F(Bridge, CurrentThemeFromSettings) {
    struct Case { std::string settings; std::string theme; };
    const Case cases[] = {
        {R"({"app_theme":"  win98 \u3000"})", "win98"},
        {R"({"app_theme":"outrun"})", "outrun"},
        {R"({"app_theme":"no-such-theme"})", "no-such-theme"},  // the page decides what it knows
        {R"({"app_theme":5})", "zelvarv3"},
        {R"({"app_theme":"   "})", "zelvarv3"},
        {R"({"other":"x"})", "zelvarv3"},
        {R"(["win98"])", "zelvarv3"},
        {"not json", "zelvarv3"},
    };
    // Settings left by something else would hide the case where there are none.
    test::remove_tree(settings_dir);
    EXPECT_EQ(call("current_theme").value, "zelvarv3");  // no settings at all
    test::make_dir(settings_dir);
    // One bridge serves all rows, so the file has to be read again at each call; a remembered
    // theme would fail the second row.
    for (const auto& c : cases) {
        test::write_file(path_join(settings_dir, "settings.json"), c.settings);
        auto a = call("current_theme");
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.value, c.theme) << c.settings;
    }
}

// Each row is valid up to the one argument it names. The installDir row, for instance, has a
// proper desktopShortcut, so the error can only concern installDir.
TEST_F(Bridge, BadCallsNameCommandAndArgument) {
    struct Case { std::string name; json args; std::string must_mention; };
    const Case cases[] = {
        {"format_disk", json::object(), "format_disk"},
        {"run_install", json::object(), "opts"},
        {"run_install", json{{"opts", "x"}}, "opts"},
        {"run_install", json{{"opts", json::object()}}, "desktopShortcut"},
        {"run_install", json{{"opts", {{"desktopShortcut", "yes"}}}}, "desktopShortcut"},
        {"run_install", json{{"opts", {{"desktopShortcut", true}, {"installDir", 5}}}}, "installDir"},
        {"run_install", json{{"opts", {{"desktopShortcut", true}, {"payloadFile", false}}}}, "payloadFile"},
        {"run_uninstall", json::object(), "opts"},
        {"run_uninstall", json{{"opts", {{"deleteSettings", 1}}}}, "deleteSettings"},
        {"open_link", json::object(), "which"},
        {"open_link", json{{"which", 1}}, "which"},
    };
    for (const auto& c : cases) {
        auto a = call(c.name, c.args);
        ASSERT_FALSE(a.ok) << c.name << " " << c.args.dump();
        EXPECT_NE(a.error.find(c.name), std::string::npos) << a.error;
        EXPECT_NE(a.error.find(c.must_mention), std::string::npos) << a.error;
    }
    // The arguments are checked before anything is done, so the bad open_link calls never reached
    // the shell.
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(Bridge, CurrentModeAndInstallPath) {
    EXPECT_EQ(call("current_mode").value, "install");
    // The folder is never created: the registered text is reported as it stands, whether or not
    // the path exists.
    register_folder(root / "Games\\Zelvar");
    EXPECT_EQ(call("current_install_path").value, root / "Games\\Zelvar");
}

TEST_F(Bridge, OpenLink) {
    ASSERT_TRUE(call("open_link", {{"which", "discord"}}).ok);
    ASSERT_TRUE(call("open_link", {{"which", "site"}}).ok);
    // Stops the test here if a call is missing, since the indexing below would run past the end.
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[0].verb, "open");
    EXPECT_EQ(shell.calls[0].file, std::string(DISCORD_URL));
    EXPECT_EQ(shell.calls[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(shell.calls[1].file, std::string(SITE_URL));
    // Link names are case-sensitive, and an unknown one is refused before the shell is asked. That
    // is why the count below is 3 and not 4.
    auto bad = call("open_link", {{"which", "Site"}});
    EXPECT_EQ(bad.error, "unknown link");
    shell.answer = 2;
    EXPECT_EQ(call("open_link", {{"which", "site"}}).error, "could not open the browser");
    EXPECT_EQ(shell.calls.size(), 3u);
}

// A backslash just before the closing quote would escape that quote and swallow the rest of the
// line. The folder must therefore lose its trailing backslashes, one or several, before it is
// quoted, while spaces inside it stay.
TEST_F(Bridge, RelaunchElevatedQuotesTheFolderSafely) {
    struct Case { std::string folder; std::string parameters; };
    const std::string base = root.path();
    const Case cases[] = {
        {base + "\\Zelvar\\", "--no-self-update --dir \"" + base + "\\Zelvar\""},
        {base + "\\Zelvar\\\\", "--no-self-update --dir \"" + base + "\\Zelvar\""},
        {base + "\\My Games\\Zelvar", "--no-self-update --dir \"" + base + "\\My Games\\Zelvar\""},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the single call checked below belongs to this row.
        shell.calls.clear();
        register_folder(c.folder);
        ASSERT_TRUE(call("relaunch_elevated").ok);
        ASSERT_EQ(shell.calls.size(), 1u);
        EXPECT_EQ(shell.calls[0].verb, "runas");
        EXPECT_EQ(shell.calls[0].parameters, c.parameters);
        EXPECT_EQ(shell.calls[0].show, SW_SHOWNORMAL);
        // The file is the running program itself, whose name depends on the test build, so only
        // the extension is compared.
        EXPECT_TRUE(shell.calls[0].file.ends_with(".exe")) << shell.calls[0].file;
    }
    // A folder text from the (user-writable) registry cannot smuggle in arguments.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
    // The text is C:\x" --uninstall "y. Put between plain quotes, it would end the folder at C:\x
    // and turn --uninstall into an argument of its own.
    const std::wstring hostile = L"C:\\x\" --uninstall \"y";
    HKEY key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Zelvar\\Zelvar", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    ::RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(hostile.c_str()),
                     static_cast<DWORD>((hostile.size() + 1) * 2));
    ::RegCloseKey(key);
    shell.calls.clear();
    ASSERT_TRUE(call("relaunch_elevated").ok);
    int argc = 0;
    // Splits the line with Windows' own parser, so the test checks what the new process would
    // receive and not one way of escaping. A program name goes in front because the first argument
    // is parsed by different rules.
    wchar_t** argv = ::CommandLineToArgvW(win::wide("setup.exe " + shell.calls[0].parameters).c_str(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(win::narrow(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(args, (std::vector<std::string>{"setup.exe", "--no-self-update", "--dir", win::narrow(hostile)}));
    shell.answer = 5;  // consent declined
    EXPECT_EQ(call("relaunch_elevated").error, "Setup was not started as administrator.");
}

TEST_F(Bridge, LaunchApp) {
    const std::string dir = root / "Zelvar";
    test::make_dir(dir);
    register_folder(dir);
    // The folder is registered and exists but is still empty, so the only thing missing is the
    // program.
    auto missing = call("launch_app");
    // The message shows the path with each backslash doubled, so C:\a appears as C:\\a; the lambda
    // builds the same form.
    EXPECT_EQ(missing.error, "Zelvar.exe not found at \"" + [&] {
        std::string escaped;
        for (char c : dir + "\\Zelvar.exe") escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return escaped;
    }() + "\"");
    const std::string log = root / "starts.log";
    ::SetEnvironmentVariableW(L"ZELVAR_STANDIN_LOG", win::wide(log).c_str());
    ASSERT_TRUE(::CopyFileW(win::wide(path_join(test::test_bin_dir(), "Zelvar.exe")).c_str(),
                            win::wide(dir + "\\Zelvar.exe").c_str(), FALSE));
    ASSERT_TRUE(call("launch_app").ok);
    // The launch returns before the child has written anything, so this polls for up to 4 seconds
    // and stops as soon as the log appears.
    for (int i = 0; i < 40 && !test::path_exists(log); ++i) ::Sleep(100);
    EXPECT_TRUE(test::path_exists(log));
    ::SetEnvironmentVariableW(L"ZELVAR_STANDIN_LOG", nullptr);
    ::system("taskkill /f /im Zelvar.exe >nul 2>nul");
}

// The elevated copy starts Zelvar and opens links as the signed-in user, through the desktop
// shell, never itself; when the shell cannot, nothing starts and the page hears why. Without
// elevation (and for the unelevated half of a split token) everything runs as before.
TEST_F(Bridge, ElevatedCopyStartsThroughTheSignedInUsersShell) {
    const std::string dir = root / "Zelvar";
    test::make_dir(dir);
    register_folder(dir);
    const std::string program = dir + "\\Zelvar.exe";
    ASSERT_TRUE(::CopyFileW(win::wide(path_join(test::test_bin_dir(), "Zelvar.exe")).c_str(), win::wide(program).c_str(),
                            FALSE));
    const std::string log = root / "starts.log";
    test::ScopedEnv log_env(L"ZELVAR_STANDIN_LOG", log);
    wchar_t cwd[1024];
    // The call fills cwd and returns its length before the string constructor copies from it.
    const std::string working = win::narrow(std::wstring(cwd, ::GetCurrentDirectoryW(1024, cwd)));
    std::string escaped;
    for (char c : program) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);

    // `shell_can` is what the recording shell answers; `through_shell` and the two errors are what
    // the bridge must do in return.
    struct Case {
        const char* elevation;
        bool shell_can;
        bool through_shell;
        std::string launch_error, link_error;
    };
    // Only "full" takes the route through the desktop shell. The last row keeps that route
    // although the shell fails, so both commands report an error instead of falling back to a
    // direct start.
    const Case cases[] = {
        {"default", true, false, "", ""},
        {"limited", true, false, "", ""},
        {"full", true, true, "", ""},
        {"full", false, true, "Failed to launch \"" + escaped + "\": the desktop shell has no window to start it from",
         "could not open the browser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.elevation) + (c.shell_can ? "" : ", no shell"));
        // Replaces the elevation the bridge sees for this row only; the earlier value returns at
        // the end of each pass.
        test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", c.elevation);
        shell.calls.clear();
        shell.shell_starts.clear();
        // Both branches are written as Status because the conditional operator needs one common
        // type.
        shell.shell_answer = c.shell_can ? Status{} : Status{fail("the desktop shell has no window to start it from")};
        ::DeleteFileW(win::wide(log).c_str());

        auto launched = call("launch_app");
        EXPECT_EQ(launched.ok, c.launch_error.empty());
        EXPECT_EQ(launched.error, c.launch_error);
        auto opened = call("open_link", {{"which", "site"}});
        EXPECT_EQ(opened.error, c.link_error);
        if (c.through_shell) {
            // Both commands use the same route: the launch comes first, then the link.
            ASSERT_EQ(shell.shell_starts.size(), 2u);
            EXPECT_EQ(shell.shell_starts[0].file, program);
            EXPECT_EQ(shell.shell_starts[0].parameters, "");
            // The program starts in this process's current folder, not in the folder it is
            // installed in.
            EXPECT_EQ(shell.shell_starts[0].folder, working);
            EXPECT_EQ(shell.shell_starts[1].file, std::string(SITE_URL));
            EXPECT_TRUE(shell.calls.empty()) << "this process's own ShellExecuteW is never asked";
            ::Sleep(500);  // a start by this process would have logged by now
            EXPECT_FALSE(test::path_exists(log)) << "Zelvar is not started by the elevated copy itself";
        } else {
            EXPECT_TRUE(shell.shell_starts.empty());
            // Only the link is recorded here: a direct launch does not pass through shell_execute,
            // so the log is what proves it.
            ASSERT_EQ(shell.calls.size(), 1u);
            EXPECT_EQ(shell.calls[0].verb, "open");
            for (int i = 0; i < 40 && !test::path_exists(log); ++i) ::Sleep(100);
            EXPECT_TRUE(test::path_exists(log)) << "started by this process, as before";
            ::system("taskkill /f /im Zelvar.exe >nul 2>nul");
        }
    }
}

// Of the registered path only Games exists. The picker's start climbs from Games\Deleted\Zelvar
// past Games\Deleted to Games, and the folder picked there comes back with "Zelvar" appended.
TEST_F(Bridge, PickInstallDir) {
    test::make_dir(root / "Games");
    register_folder(root / "Games\\Deleted\\Zelvar");
    shell.picked = std::optional<std::string>{root / "Games"};
    auto a = call("pick_install_dir");
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, root / "Games\\Zelvar");
    ASSERT_EQ(shell.picker_starts.size(), 1u);
    EXPECT_EQ(shell.picker_starts[0], root / "Games");  // nearest folder that exists

    // Cancelling yields a null value, which the page can tell from a path.
    shell.picked = std::optional<std::string>{};
    EXPECT_TRUE(call("pick_install_dir").value.is_null());

    // Other folders under the same root were accepted above, so it is the percent sign that gets
    // this one refused.
    shell.picked = std::optional<std::string>{root / "100%"};
    EXPECT_NE(call("pick_install_dir").error.find("That path contains one of"), std::string::npos);
}

// A relative folder is refused whichever way it arrives. The first call passes it as installDir;
// in the second, installDir is null, so the folder from --dir is used and meets the same check.
TEST_F(Bridge, RunInstallRefusalReachesThePage) {
    auto a = call("run_install", {{"opts", {{"desktopShortcut", true}, {"installDir", "Apps"}}}});
    EXPECT_EQ(a.error, "Choose a full path, for example D:\\Apps.");
    CommandBridge with_dir(CommandLine({"setup.exe", "--dir", "relative"}), nullptr);
    EXPECT_EQ(with_dir.call("run_install", {{"opts", {{"desktopShortcut", false}, {"installDir", nullptr}}}}).error,
              "Choose a full path, for example D:\\Apps.");
}

}  // namespace
}  // namespace zelvar
