// The uninstall engine against a real install layout in Wine's registry and disk.
// System tools, the consent prompt and the self-delete go through the recording launcher.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <map>
#include <thread>
#include <variant>

#include "core/win_path.h"
#include "install/footprint.h"
#include "install/registration.h"
#include "install/shortcuts.h"
#include "support/test_support.h"
#include "uninstall/cleanup_commands.h"
#include "uninstall/system_tools.h"
#include "uninstall/uninstall_pipeline.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/registry.h"
#include "win/tree_removal.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

using test::path_exists;
using test::write_file;

// Drives the uninstall and its command builders over real files, registry keys and shortcuts, then
// checks what is gone, what stays and which commands were asked for. The fixture lays out a full
// install and settings tree before each of its tests and swaps in a launcher that records tool
// starts instead of making them. It works in the current user's own registry and profile folders,
// so its tests must not run at the same time under one user. The CleanupCommands tests do without
// the fixture: some compare command text alone, while two start the real interpreter and wait for
// a folder to vanish.
class RecordingLauncher : public ToolLauncher {
public:
    // The kind is "wait", "detached" or "runas". For the first two the line is the full command
    // line with the program in front; for "runas" it holds the parameters alone. Waited calls
    // leave working_dir empty.
    struct Call { std::string kind, program; std::string line; std::string working_dir; };
    std::vector<Call> calls;
    // Empty by default, which makes every task look deleted.
    std::vector<std::string> tasks_still_present;  // answered with exit code 0 by /query

    std::optional<DWORD> run_and_wait(const std::string& program, const std::wstring& line) override {
        std::string text = win::narrow(line);
        calls.push_back({"wait", program, text, {}});
        // A query answers 0 when the task is listed as still present and 1 when it is gone. The
        // name is matched with its quotes at the very end of the line, so the query must put
        // nothing after /tn. Other tools, the deletes included, answer 0, so a task that survives
        // its delete shows up in the query alone.
        if (text.find(" /query ") != std::string::npos) {
            for (const auto& t : tasks_still_present)
                if (text.ends_with("\"" + t + "\"")) return 0;
            return 1;
        }
        return 0;
    }
    void start_detached(const std::string& program, const std::wstring& line, const std::string& working_dir) override {
        calls.push_back({"detached", program, win::narrow(line), working_dir});
    }
    void run_elevated(const std::string& file, const std::wstring& parameters, const std::string& working_dir) override {
        calls.push_back({"runas", file, win::narrow(parameters), working_dir});
    }
    // Keeps the order of the calls, which lets the tests pick them out by index.
    std::vector<Call> of_kind(const std::string& kind) const {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
};

using test::EventLines;

// Expected lines take tool paths from the same function as the code under test, so they hold
// wherever Windows is installed; the path itself is checked in SystemToolPathIsAbsolute.
std::string sys(const char* tool) { return system_tool_path(tool); }

// Members are initialised in the order they are declared, and some use earlier ones: install needs
// root, and settings needs roaming. Keep that order when adding fields.
class Uninstall : public ::testing::Test {
protected:
    test::ScratchDir root;
    // The folder has to be called Zelvar, because the self-delete refuses a folder with another
    // name and the pipeline test expects it to be scheduled.
    std::string install = root / "Zelvar";
    std::string roaming = *win::known_folder_path(FOLDERID_RoamingAppData);
    std::string local = *win::known_folder_path(FOLDERID_LocalAppData);
    std::string settings = path_join(roaming, "zelvar");
    RecordingLauncher launcher;
    EventLines sink;

    void SetUp() override {
        // Installed before anything else, so that no test of this fixture can kill a process,
        // raise a prompt or delete a folder through a real tool.
        set_tool_launcher_for_tests(&launcher);
        test::make_dir(install);
        write_file(path_join(install, "Zelvar.exe"), "MZ app");
        write_file(path_join(install, "zelvard.exe"), "MZ daemon");
        // Spelled in capitals on purpose: the uninstaller must be recognised and kept whatever its
        // case. The ".old" file next to it only begins with the same name and must be removed.
        write_file(path_join(install, "ZELVAR-UNINSTALL.EXE"), "MZ setup");
        write_file(path_join(install, "Zelvar-Uninstall.exe.old"), "not the uninstaller");
        test::make_dir(path_join(install, "resources"));
        test::make_dir(path_join(install, "resources\\app"));
        write_file(path_join(install, "resources\\app\\package.json"), R"({"version":"0.7.55"})");
        ASSERT_TRUE(write_uninstall_entry(install, "0.7.55"));
        ASSERT_TRUE(register_url_handler(install));
        ASSERT_TRUE(create_shortcuts(install, true));
        win::RegKey run;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr,
                                    0, KEY_ALL_ACCESS, nullptr, run.out(), nullptr),
                  ERROR_SUCCESS);
        // One value belongs to the application and one does not, so a test can see that the
        // uninstall leaves the Run key's other values alone. The size of 4 bytes is "x" and its
        // terminator at two bytes each.
        for (const wchar_t* name : {L"Zelvar", L"SomethingElse"})
            ::RegSetValueExW(run.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
        // This output_dir names no folder inside the settings, so by default nothing there is held
        // back from deletion.
        make_settings(R"({"output_dir":"unused"})");
    }
    void TearDown() override {
        // The launcher is a member of the fixture and dies with it; left registered, the pointer
        // would dangle for the tests that follow. The listing hook is cleared for the same reason,
        // so that it does not reach into later tests.
        set_tool_launcher_for_tests(nullptr);
        win::set_listing_hook_for_tests(nullptr);
        test::remove_tree(settings);
        test::remove_tree(path_join(roaming, "zz.zelvar.desktop"));
        test::remove_tree(path_join(local, "zz.zelvar.desktop"));
    }
    // Starts from an empty folder each time, so the rows of a table test do not affect one
    // another. The text is written as given, which allows broken JSON. Clips lies directly under
    // the settings and media\clips one level deeper, to cover both places an output folder can be.
    void make_settings(const std::string& json) {
        test::remove_tree(settings);
        test::make_dir(settings);
        write_file(path_join(settings, "settings.json"), json);
        test::make_dir(path_join(settings, "Clips"));
        write_file(path_join(settings, "Clips\\clip1.mp4"), "clip");
        test::make_dir(path_join(settings, "media"));
        test::make_dir(path_join(settings, "media\\clips"));
        write_file(path_join(settings, "media\\clips\\clip2.mp4"), "clip");
        write_file(path_join(settings, "log.txt"), "log");
        for (const auto& base : {roaming, local}) {
            test::make_dir(path_join(base, "zz.zelvar.desktop"));
            write_file(path_join(base, "zz.zelvar.desktop\\state"), "s");
        }
    }
    // Asks for no type or data, just whether the value is there. A missing Run key counts as a
    // missing value.
    static bool run_value_exists(const wchar_t* name) {
        win::RegKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ,
                            key.out()) != ERROR_SUCCESS)
            return false;
        return ::RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
};

TEST_F(Uninstall, RemovesEverythingButTheUninstallerAndSchedulesTheFolder) {
    ASSERT_TRUE(run_uninstall_pipeline({false}, &sink));

    // The whole list is compared, so names, order and number format all matter: the last step is
    // written as 1, not 1.0.
    const std::vector<std::string> expected_events = {
        R"(uninstall-progress {"stage":"Closing Zelvar","progress":0.05})",
        R"(uninstall-progress {"stage":"Removing scheduled tasks","progress":0.2})",
        R"(uninstall-progress {"stage":"Removing shortcuts","progress":0.4})",
        R"(uninstall-progress {"stage":"Removing registry entries","progress":0.6})",
        R"(uninstall-progress {"stage":"Removing files","progress":0.9})",
        R"(uninstall-progress {"stage":"Finalizing","progress":1})",
    };
    EXPECT_EQ(sink.sent(), expected_events);

    EXPECT_FALSE(test::user_key_exists(L"Software\\Zelvar"));
    EXPECT_FALSE(test::user_key_exists(L"Software\\Classes\\zelvar"));
    EXPECT_FALSE(test::user_key_exists(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvar"));
    EXPECT_FALSE(run_value_exists(L"Zelvar"));
    EXPECT_TRUE(run_value_exists(L"SomethingElse"));
    EXPECT_FALSE(path_exists(path_join(*start_menu_programs_dir(), "Zelvar.lnk")));
    EXPECT_FALSE(path_exists(path_join(*win::known_folder_path(FOLDERID_Desktop), "Zelvar.lnk")));

    // Windows does not let a running program's file be deleted, so the pipeline leaves the
    // uninstaller to the command scheduled below. That command is only recorded here, which is why
    // the file is still present.
    EXPECT_TRUE(path_exists(path_join(install, "ZELVAR-UNINSTALL.EXE")));
    for (const char* gone : {"Zelvar.exe", "zelvard.exe", "Zelvar-Uninstall.exe.old", "resources"})
        EXPECT_FALSE(path_exists(path_join(install, gone))) << gone;

    // Settings untouched without deleteSettings.
    EXPECT_TRUE(path_exists(path_join(settings, "log.txt")));
    EXPECT_TRUE(path_exists(path_join(roaming, "zz.zelvar.desktop\\state")));
    EXPECT_TRUE(path_exists(path_join(local, "zz.zelvar.desktop\\state")));

    // The order is part of the check: close the application, delete both tasks, then query both.
    // The queries come last because their answers decide what is left for the elevated command.
    const auto waited = launcher.of_kind("wait");
    ASSERT_EQ(waited.size(), 5u);
    const std::string schtasks = "\"" + sys("schtasks.exe") + "\"";
    // /F forces the end, /T takes the child processes along and /IM selects by program name.
    EXPECT_EQ(waited[0].line, "\"" + sys("taskkill.exe") + "\" /F /T /IM Zelvar.exe");
    EXPECT_EQ(waited[0].program, sys("taskkill.exe"));
    EXPECT_EQ(waited[1].line, schtasks + " /delete /tn \"Zelvar\\Zelvar Autostart\" /f");
    EXPECT_EQ(waited[2].line, schtasks + " /delete /tn \"Zelvar\\Zelvar Hotkey Helper\" /f");
    EXPECT_EQ(waited[3].line, schtasks + " /query /tn \"Zelvar\\Zelvar Autostart\"");
    EXPECT_EQ(waited[4].line, schtasks + " /query /tn \"Zelvar\\Zelvar Hotkey Helper\"");
    EXPECT_TRUE(is_absolute_path(waited[0].program));
    // Both queries answered that the task is gone, so the user must not be asked for consent.
    EXPECT_TRUE(launcher.of_kind("runas").empty());

    const auto detached = launcher.of_kind("detached");
    ASSERT_EQ(detached.size(), 1u);
    // The three pings to the local machine serve as a pause of about two seconds, which gives the
    // uninstaller time to exit before rmdir runs. With /S the interpreter strips just the first
    // and last quote of the command, so the inner quotes around the two paths survive.
    const std::string cmd = sys("cmd.exe");
    EXPECT_EQ(detached[0].program, cmd);
    EXPECT_EQ(detached[0].line, "\"" + cmd + "\" /D /V:OFF /S /C \"\"" + sys("ping.exe") +
                                    "\" 127.0.0.1 -n 3 >nul & rmdir /s /q \"" + install + "\"\"");
    // The interpreter must not start in the install folder: a process's current folder cannot be
    // removed while it runs.
    EXPECT_EQ(detached[0].working_dir, *system_dir());
}

TEST_F(Uninstall, LeftoverTasksAndHelperGoToOneElevatedCommand) {
    // A fixed path outside the scratch folder, so the test has to remove it itself at the end.
    const std::string helper = "C:\\Program Files\\Zelvar Hotkey Helper";
    test::make_dir(helper);
    write_file(helper + "\\helper.exe", "MZ");
    // A file the helper folder cannot lose: held open without delete sharing.
    win::Handle held(::CreateFileW(win::wide(helper + "\\helper.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    // Both deletes will seem to succeed, but the queries report the tasks as still there.
    launcher.tasks_still_present = {"Zelvar\\Zelvar Autostart", "Zelvar\\Zelvar Hotkey Helper"};
    // The pipeline still succeeds: what it cannot remove itself is handed on and is not an error.
    ASSERT_TRUE(run_uninstall_pipeline({false}, &sink));
    // Released before the checks, as the removal at the end of the test would fail on the open
    // file.
    held.reset();
    const auto runas = launcher.of_kind("runas");
    // One call means one consent prompt for all three leftovers.
    ASSERT_EQ(runas.size(), 1u);
    const std::string schtasks = "\"" + sys("schtasks.exe") + "\"";
    EXPECT_EQ(runas[0].program, sys("cmd.exe"));
    EXPECT_EQ(runas[0].working_dir, system_dir().value());
    // The parts are joined with "&" and not "&&", so a delete that fails does not stop those after
    // it. The helper folder comes last.
    EXPECT_EQ(runas[0].line, "/D /V:OFF /S /C \"" + schtasks + " /delete /tn \"Zelvar\\Zelvar Autostart\" /f & " + schtasks +
                                 " /delete /tn \"Zelvar\\Zelvar Hotkey Helper\" /f & rmdir /s /q \"" + helper + "\"\"");
    test::remove_tree(helper);
}

// The counterpart to the test above: nothing holds the helper's file open, so the pipeline removes
// the folder without elevation, and the launcher's default answer says that the tasks are gone.
TEST_F(Uninstall, HelperRemovedAndTasksGoneAsksForNothing) {
    const std::string helper = "C:\\Program Files\\Zelvar Hotkey Helper";
    test::make_dir(helper);
    write_file(helper + "\\helper.exe", "MZ");
    ASSERT_TRUE(run_uninstall_pipeline({false}, &sink));
    EXPECT_FALSE(path_exists(helper));
    EXPECT_TRUE(launcher.of_kind("runas").empty());
}

TEST_F(Uninstall, DeleteSettingsKeepsTheClipsFolder) {
    // The kept list names entries directly under the settings folder, not the output folder
    // itself.
    struct Case { std::string json; std::vector<std::string> kept; };
    const std::string s = settings;
    auto with_slashes = [&](std::string p) {
        for (auto& c : p)
            if (c == '\\') c = '/';
        return p;
    };
    auto upper = [&](std::string p) {
        for (auto& c : p) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
        return p;
    };
    // Doubles the backslashes, as JSON requires; nothing else in these paths needs escaping.
    auto json_of = [](const std::string& path) {
        std::string escaped;
        for (char c : path) escaped += (c == '\\') ? std::string("\\\\") : std::string(1, c);
        return "{\"output_dir\":\"" + escaped + "\"}";
    };
    // The first three rows spell one folder with forward slashes, with a trailing backslash and in
    // capitals, and all must keep Clips. A nested output folder keeps the top entry that holds it,
    // so media\clips keeps media. A folder elsewhere, an empty or non-string value, a missing key
    // and unreadable JSON keep nothing.
    const std::vector<Case> table = {
        {json_of(with_slashes(s + "\\Clips")), {"Clips"}},
        {json_of(s + "\\Clips\\"), {"Clips"}},
        {json_of(upper(s + "\\Clips")), {"Clips"}},
        {json_of(s + "\\media\\clips"), {"media"}},
        {json_of("D:\\Elsewhere\\Clips"), {}},
        {R"({"output_dir":""})", {}},
        {R"({"output_dir":5})", {}},
        {R"({"other":"x"})", {}},
        {R"({not json)", {}},
        {json_of(s + "\\Clip"), {}},  // a prefix of a name is not the folder
    };
    for (const auto& c : table) {
        make_settings(c.json);
        delete_settings_folders();
        // These two folders go in every case; the output folder only protects entries under the
        // settings.
        EXPECT_FALSE(path_exists(path_join(roaming, "zz.zelvar.desktop"))) << c.json;
        EXPECT_FALSE(path_exists(path_join(local, "zz.zelvar.desktop"))) << c.json;
        EXPECT_FALSE(path_exists(path_join(settings, "log.txt"))) << c.json;
        EXPECT_FALSE(path_exists(path_join(settings, "settings.json"))) << c.json;
        for (const char* entry : {"Clips", "media"}) {
            bool should_stay = std::find(c.kept.begin(), c.kept.end(), entry) != c.kept.end();
            EXPECT_EQ(path_exists(path_join(settings, entry)), should_stay) << c.json << " " << entry;
        }
        // The settings folder itself disappears only when nothing inside it was kept.
        EXPECT_EQ(path_exists(settings), !c.kept.empty()) << c.json;
    }
    // The table shows only that media is still there; this run checks that the clip two levels
    // down survived with it.
    make_settings(json_of(s + "\\media\\clips"));
    delete_settings_folders();
    EXPECT_TRUE(path_exists(path_join(settings, "media\\clips\\clip2.mp4")));
}

TEST_F(Uninstall, DeleteSettingsAddsItsStage) {
    ASSERT_TRUE(run_uninstall_pipeline({true}, &sink));
    // Must stop here if the count is wrong, since the next line reads the fifth entry. The extra
    // stage falls between the registry entries at 0.6 and the files at 0.9.
    ASSERT_EQ(sink.sent().size(), 7u);
    EXPECT_EQ(sink.sent()[4], R"(uninstall-progress {"stage":"Deleting settings","progress":0.75})");
    // The fixture's output_dir protects nothing, so the whole folder goes, Clips included.
    EXPECT_FALSE(path_exists(settings));
}

// A folder the user already deleted by hand must not end the uninstall early, as the tasks,
// shortcuts and registry entries still have to go.
TEST_F(Uninstall, MissingInstallFolderStillRunsEveryStage) {
    test::remove_tree(install);
    ASSERT_TRUE(run_uninstall_pipeline({false}, &sink));
    EXPECT_EQ(sink.sent().size(), 6u);
}

TEST_F(Uninstall, WithoutWindowStagesAreLines) {
    test::LogLines log;
    // With no sink the stages go to the log, one line each with the installer's prefix.
    ASSERT_TRUE(run_uninstall_pipeline({false}, nullptr));
    auto lines = log.lines();
    // At least six, because other messages may be logged between the stages.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[zelvar-installer] Closing Zelvar\n");
}

TEST_F(Uninstall, LinksInsideTheInstallFolderAreRemovedAsLinks) {
    // Wine cannot make a safe link: the listing reports a real folder as a junction.
    test::make_dir(path_join(install, "linked"));
    write_file(path_join(install, "linked\\precious.txt"), "the link target's file");
    // The hook edits each listing before the remover sees it. Setting the reparse flag and the
    // mount point tag makes "linked" look like a junction while the folder on disk stays real and
    // full.
    win::set_listing_hook_for_tests([](const std::wstring&, std::vector<win::DirEntry>& entries) {
        for (auto& e : entries)
            if (e.name == L"linked") {
                e.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                e.reparse_tag = IO_REPARSE_TAG_MOUNT_POINT;
            }
    });
    ASSERT_TRUE(run_uninstall_pipeline({false}, &sink));
    // Had the remover gone inside, this file would be gone. The next check shows that the link did
    // not stop the rest from being removed.
    EXPECT_TRUE(path_exists(path_join(install, "linked\\precious.txt")));
    EXPECT_FALSE(path_exists(path_join(install, "Zelvar.exe")));
}

// Every value under HKEY_CURRENT_USER\Software, by key path (lower case) and value name.
using RegistrySnapshot = std::map<std::wstring, std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>>>;

// Registry key names ignore case, so paths are folded before they serve as map keys; otherwise one
// key in two spellings would count as a difference.
std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(::towlower(c));
    return text;
}

// Walks the key and everything below it, with the path always counted from the same parent. A key
// that cannot be opened is left out, along with its subkeys.
void snapshot_key(HKEY parent, const std::wstring& path, RegistrySnapshot& out) {
    win::RegKey key;
    if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return;
    // Creates the entry even if the key turns out to have no values, so an empty key left behind
    // still shows up in a comparison.
    auto& values = out[lower(path)];
    for (DWORD i = 0;; ++i) {
        // A value name can have 16383 characters, plus the terminator.
        wchar_t name[16384];
        DWORD name_len = 16384, type = 0, size = 0;
        // The first call only asks for the name, type and size; once the buffer has that size, a
        // second call at the same index fetches the data.
        if (::RegEnumValueW(key.get(), i, name, &name_len, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        // The first call replaced the buffer's capacity with the length of the name it found, so
        // it must be set back or a second read could fail for lack of room.
        name_len = 16384;
        ::RegEnumValueW(key.get(), i, name, &name_len, nullptr, &type, data.data(), &size);
        values[std::wstring(name, name_len)] = {type, data};
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_len = 256;
        if (::RegEnumKeyExW(key.get(), i, name, &name_len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, name_len);
    }
    for (const auto& sub : subkeys) snapshot_key(parent, path + L"\\" + sub, out);
}

RegistrySnapshot snapshot_software() {
    RegistrySnapshot out;
    snapshot_key(HKEY_CURRENT_USER, L"Software", out);
    return out;
}

// The snapshot with a value added, its key and the key's parents created as RegCreateKeyExW would.
void add_value(RegistrySnapshot& snapshot, std::wstring_view key, const std::wstring& name,
               const std::variant<std::string, DWORD>& data) {
    // Folded in the same way as in snapshot_key, or the added key would never meet the real one.
    const std::wstring path = lower(std::wstring(key));
    // Adds each parent in turn: "software\classes\zelvar" yields "software" and then
    // "software\classes". Parents already in the snapshot keep their values.
    for (std::size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        snapshot.try_emplace(path.substr(0, at));
    std::pair<DWORD, std::vector<BYTE>> value;
    if (const auto* text = std::get_if<std::string>(&data)) {
        const std::wstring wide = win::wide(*text);
        const auto* bytes = reinterpret_cast<const BYTE*>(wide.c_str());
        // The stored data includes the terminating null, as the registry holds it: "x" becomes 4
        // bytes.
        value = {REG_SZ, std::vector<BYTE>(bytes, bytes + (wide.size() + 1) * sizeof(wchar_t))};
    } else {
        const DWORD number = std::get<DWORD>(data);
        const auto* bytes = reinterpret_cast<const BYTE*>(&number);
        value = {REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
    }
    // Creates the key itself if needed and replaces a value of the same name.
    snapshot[path][name] = value;
}

// What `actual` has that `expected` lacks ("+"), the reverse ("-") and values that differ ("~"),
// a line each: empty when the two are the same.
std::string differences(const RegistrySnapshot& actual, const RegistrySnapshot& expected) {
    std::string out;
    // A null value pointer marks a whole key; otherwise the value's name follows in brackets.
    auto line = [&](char mark, const std::wstring& key, const std::wstring* value) {
        out += std::string(1, mark) + " " + win::narrow(key) + (value ? " [" + win::narrow(*value) + "]" : "") + "\n";
    };
    for (const auto& [key, values] : actual) {
        auto other = expected.find(key);
        if (other == expected.end()) {
            // A key that is entirely extra is reported once, without a line for each of its
            // values.
            line('+', key, nullptr);
            continue;
        }
        for (const auto& [name, data] : values) {
            auto it = other->second.find(name);
            if (it == other->second.end()) line('+', key, &name);
            else if (it->second != data) line('~', key, &name);
        }
        for (const auto& [name, data] : other->second)
            if (!values.contains(name)) line('-', key, &name);
    }
    // The loop above visits only keys that `actual` has, so keys missing from it need this second
    // pass.
    for (const auto& [key, values] : expected)
        if (!actual.contains(key)) line('-', key, nullptr);
    return out;
}

// Does the application's part, since the install steps do not write the Run value. The data is "x"
// to agree with the expected snapshot in the test below.
void set_run_value() {
    auto run = win::create_user_key(std::wstring(RUN_REGISTRY_KEY));
    ASSERT_TRUE(run);
    ASSERT_TRUE(win::set_string_value(run->get(), L"Zelvar", "x"));
}

TEST_F(Uninstall, RemovesEveryFootprintEntryAndNothingElse) {
    // Neighbours that share a prefix with the footprint's names, beside the fixture's other Run value.
    const wchar_t* const neighbour_keys[] = {L"Software\\Classes\\zelvar-other", L"Software\\ZelvarOther",
                                             L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvarOther"};
    for (const wchar_t* key : neighbour_keys) {
        auto made = win::create_user_key(key);
        ASSERT_TRUE(made);
        ASSERT_TRUE(win::set_string_value(made->get(), L"", "keep"));
    }
    std::vector<std::string> links, neighbour_links;
    // Each shortcut gets a neighbour in its own folder, which would be lost if the uninstall
    // cleared folders instead of single files.
    for (const Shortcut& shortcut : SHORTCUTS) {
        auto link = shortcut_path(shortcut);
        ASSERT_TRUE(link);
        links.push_back(*link);
        neighbour_links.push_back(*path_parent(*link) + "\\Other.lnk");
        write_file(neighbour_links.back(), "not ours");
    }

    // The machine before the install: the fixture's install taken away by hand.
    for (std::wstring_view key : UNINSTALL_REMOVES_KEYS) ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(key).c_str());
    for (const auto& value : UNINSTALL_REMOVES_VALUES)
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, std::wstring(value.key).c_str(), std::wstring(value.name).c_str());
    for (const auto& link : links) ::DeleteFileW(win::wide(link).c_str());
    // The neighbours and the fixture's other Run value are already in this snapshot, so losing any
    // of them shows up in the final comparison.
    const RegistrySnapshot before = snapshot_software();

    // The install writes exactly the table (and the application its Run value)...
    ASSERT_TRUE(write_uninstall_entry(install, "0.7.55"));
    ASSERT_TRUE(register_url_handler(install));
    write_file(path_join(install, "Zelvar.exe"), "MZ app");  // a shortcut's target must exist
    ASSERT_TRUE(create_shortcuts(install, true));
    set_run_value();
    // The expected state is computed from the registration tables on top of the earlier snapshot,
    // not read back from the registry. A value written without being in the tables, or listed but
    // not written, therefore appears as a difference.
    RegistrySnapshot installed = before;
    auto writes = app_registration(install, "0.7.55");
    for (auto& w : url_scheme_registration(install)) writes.push_back(std::move(w));
    for (const auto& w : writes)
        for (const auto& v : w.values) add_value(installed, w.key, v.name, v.data);
    for (const auto& value : UNINSTALL_REMOVES_VALUES) add_value(installed, value.key, std::wstring(value.name), "x");
    EXPECT_EQ(differences(snapshot_software(), installed), "");
    for (const auto& link : links) EXPECT_TRUE(path_exists(link)) << link;

    // ...and the uninstall takes exactly that away again.
    ASSERT_TRUE(run_uninstall_pipeline({false}, &sink));
    // Compared with the state before the install, so leftovers show as "+" and anything removed in
    // excess as "-".
    EXPECT_EQ(differences(snapshot_software(), before), "");
    for (const auto& link : links) EXPECT_FALSE(path_exists(link)) << link;
    for (const auto& other : neighbour_links) EXPECT_TRUE(path_exists(other)) << other;
    for (const wchar_t* key : neighbour_keys) EXPECT_TRUE(test::user_key_exists(key)) << win::narrow(key);

    // TearDown knows nothing of these neighbours, so the test takes them away itself.
    for (const wchar_t* key : neighbour_keys) ::RegDeleteTreeW(HKEY_CURRENT_USER, key);
    for (const auto& other : neighbour_links) ::DeleteFileW(win::wide(other).c_str());
}

TEST(CleanupCommands, SelfDeletePlans) {
    // Each plan has either arguments or a refusal, and the other field stays empty.
    struct Case { std::string dir; std::optional<std::string> args; std::optional<std::string> refusal; };
    const std::string ping = "C:\\windows\\system32\\ping.exe";
    auto args = [&](const std::string& dir) {
        return "/D /V:OFF /S /C \"\"" + ping + "\" 127.0.0.1 -n 3 >nul & rmdir /s /q \"" + dir + "\"\"";
    };
    const std::string unsafe = "[zelvar-installer] refusing to schedule self-delete with shell-special chars in path";
    // The last part of the path must be exactly Zelvar in any case, and a trailing backslash is
    // allowed and passed on unchanged. "&", "%" and a double quote are refused because they keep a
    // meaning for the interpreter or break the quoting; "!", "^" and brackets are plain inside
    // quotes here. The last row breaks both rules and gets the character message, so that check
    // comes first. In refusals the path is shown with its backslashes doubled.
    const Case cases[] = {
        {"C:\\Apps\\Zelvar", args("C:\\Apps\\Zelvar"), {}},
        {"C:\\Apps\\zelvar", args("C:\\Apps\\zelvar"), {}},
        {"C:\\Apps\\ZELVAR\\", args("C:\\Apps\\ZELVAR\\"), {}},
        {"C:\\Caf\xC3\xA9 (x86)! ^\\Zelvar", args("C:\\Caf\xC3\xA9 (x86)! ^\\Zelvar"), {}},
        {"C:\\Apps\\Zelvar Beta", {}, "[zelvar-installer] refusing self-delete: \"C:\\\\Apps\\\\Zelvar Beta\" is not a Zelvar-owned directory"},
        {"C:\\My Zelvar", {}, "[zelvar-installer] refusing self-delete: \"C:\\\\My Zelvar\" is not a Zelvar-owned directory"},
        {"C:\\", {}, "[zelvar-installer] refusing self-delete: \"C:\\\\\" is not a Zelvar-owned directory"},
        {"C:\\Zelvar\\..", {}, "[zelvar-installer] refusing self-delete: \"C:\\\\Zelvar\\\\..\" is not a Zelvar-owned directory"},
        {"C:\\R&D\\Zelvar", {}, unsafe},
        {"C:\\100%\\Zelvar", {}, unsafe},
        {"C:\\a\"b\\Zelvar Beta", {}, unsafe},
    };
    for (const auto& c : cases) {
        auto plan = plan_self_delete(c.dir, ping);
        EXPECT_EQ(plan.arguments, c.args) << c.dir;
        EXPECT_EQ(plan.refusal, c.refusal) << c.dir;
    }
    // A system folder the interpreter would misread is not spelled out: the bare name is found
    // in the interpreter's working folder, the system folder.
    EXPECT_EQ(plan_self_delete("C:\\Apps\\Zelvar", "C:\\W&X\\ping.exe").arguments,
              "/D /V:OFF /S /C \"\"ping.exe\" 127.0.0.1 -n 3 >nul & rmdir /s /q \"C:\\Apps\\Zelvar\"\"");
}

TEST(CleanupCommands, RemovalAfterExit) {
    const std::string ping = "C:\\windows\\system32\\ping.exe";
    const std::string pause = "/D /V:OFF /S /C \"\"" + ping + "\" 127.0.0.1 -n 3 >nul & ";
    struct Case { std::vector<std::string> folders; std::optional<std::string> out; };
    // All folders share one pause and are removed in the order given. Unlike the self-delete, the
    // folder's name is not checked: C:\L\x is accepted. A folder that cannot be used is dropped
    // without affecting the others, and when none is left there is no command at all.
    const Case cases[] = {
        {{"C:\\Users\\a\\AppData\\Local\\Zelvar.run-12"},
         pause + "rmdir /s /q \"C:\\Users\\a\\AppData\\Local\\Zelvar.run-12\"\""},
        {{"C:\\L\\Zelvar.run-12", "C:\\L\\zz.zelvar.installer"},
         pause + "rmdir /s /q \"C:\\L\\Zelvar.run-12\" & rmdir /s /q \"C:\\L\\zz.zelvar.installer\"\""},
        // Left out: what the interpreter would misread, a relative path, a drive root.
        {{"C:\\R&M\\Zelvar.run-12", "Zelvar.run-12", "C:\\", "C:\\L\\x"}, pause + "rmdir /s /q \"C:\\L\\x\"\""},
        {{"C:\\100%\\x"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(removal_after_exit_arguments(c.folders, ping), c.out) << c.folders.size();
}

TEST(CleanupCommands, ElevatedParameters) {
    const std::string t = "C:\\windows\\system32\\schtasks.exe";
    const std::string a = "\"" + t + "\" /delete /tn \"Zelvar\\Zelvar Autostart\" /f";
    const std::string h = "\"" + t + "\" /delete /tn \"Zelvar\\Zelvar Hotkey Helper\" /f";
    const std::string helper = "C:\\Program Files\\Zelvar Hotkey Helper";
    struct Case { std::vector<std::string> tasks; std::optional<std::string> helper; std::string schtasks; std::optional<std::string> out; };
    // The switches the self-delete uses: no AutoRun, no delayed expansion, outer quotes stripped.
    const std::string on = "/D /V:OFF /S /C \"";
    const std::string marks = "C:\\Zelvar! ^(1)\\Zelvar Hotkey Helper";  // "!" and "^" stay plain
    // The helper's last folder name must match exactly, case included, unlike the self-delete's. A
    // relative path or one with "%" is dropped. If the path of schtasks.exe itself holds "&", the
    // task deletes are left out but the helper is still removed; when nothing remains, the result
    // is empty and no prompt is needed.
    const Case cases[] = {
        {{"Zelvar\\Zelvar Autostart"}, {}, t, on + a + "\""},
        {{"Zelvar\\Zelvar Autostart", "Zelvar\\Zelvar Hotkey Helper"}, helper, t,
         on + a + " & " + h + " & rmdir /s /q \"" + helper + "\"\""},
        {{}, helper, t, on + "rmdir /s /q \"" + helper + "\"\""},
        {{}, marks, t, on + "rmdir /s /q \"" + marks + "\"\""},
        {{}, "C:\\Program Files\\zelvar hotkey helper", t, {}},
        {{}, "Zelvar Hotkey Helper", t, {}},
        {{}, "C:\\100%\\Zelvar Hotkey Helper", t, {}},
        {{"Zelvar\\Zelvar Autostart"}, {}, "C:\\a&b\\schtasks.exe", {}},
        {{"Zelvar\\Zelvar Autostart"}, helper, "C:\\a&b\\schtasks.exe", on + "rmdir /s /q \"" + helper + "\"\""},
        {{}, {}, t, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elevated_cleanup_parameters(c.tasks, c.helper, c.schtasks), c.out) << (c.helper ? *c.helper : "-");
}

TEST(CleanupCommands, SystemToolPathIsAbsolute) {
    const std::string cmd = system_tool_path("cmd.exe");
    EXPECT_TRUE(is_absolute_path(cmd)) << cmd;
    // The backslash in the suffix makes cmd.exe the whole last part of the path.
    EXPECT_TRUE(cmd.ends_with("\\cmd.exe"));
}

TEST(CleanupCommands, RealSelfDeleteRemovesTheFolder) {
    test::ScratchDir root;
    const std::string dir = root / "zelvar";
    test::make_dir(dir);
    test::make_dir(dir + "\\resources");
    write_file(dir + "\\Zelvar-Uninstall.exe", "MZ");
    write_file(dir + "\\resources\\x.txt", "x");
    // No recording launcher is set here, so a real detached cmd.exe does the work. The lower-case
    // folder name is accepted too.
    schedule_self_delete(dir);
    // A detached process leaves nothing to wait on, so the test polls the folder. Twenty seconds
    // leaves ample room beyond the two-second pause, and the steady clock is not upset by changes
    // to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (path_exists(dir) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(path_exists(dir));
}

// The elevated interpreter runs for real ("runas" starts it without a prompt here): its
// switches and quoting hold in a real cmd.exe, and it removes the helper folder. Where the
// interpreter reads AutoRun (Windows; Wine's cmd.exe does not), an AutoRun command waiting in
// the user's own registry is never run by it.
TEST(CleanupCommands, RealElevatedCleanupRemovesTheHelperWithoutAutoRun) {
    test::ScratchDir root;
    const std::string marker = root / "autorun-ran.txt";
    auto key = win::create_user_key(L"Software\\Microsoft\\Command Processor");
    ASSERT_TRUE(key);
    ASSERT_TRUE(win::set_string_value(key->get(), L"AutoRun", "echo ran>\"" + marker + "\""));
    // Takes the AutoRun value away again however the test ends, a failed ASSERT included. It is
    // declared after key and so is destroyed first, while the handle is still open.
    struct AutoRunRemoval {
        HKEY key;
        ~AutoRunRemoval() { ::RegDeleteValueW(key, L"AutoRun"); }
    } removal{key->get()};
    const std::string cmd = system_tool_path("cmd.exe");
    // A control run without /D: if this interpreter honours AutoRun, the marker file appears now.
    // The assertion is that the tool started and gave an exit code, whatever its value.
    ASSERT_TRUE(tool_launcher().run_and_wait(cmd, win::wide("\"" + cmd + "\" /c exit 0")));
    const bool reads_autorun = path_exists(marker);
    ::DeleteFileW(win::wide(marker).c_str());

    // The parent carries the same special characters and begins with the same name, so a path
    // misread or cut short by the interpreter would leave the helper or hit the wrong folder.
    const std::string helper = root / "Zelvar Hotkey Helper! ^(x)\\Zelvar Hotkey Helper";
    test::make_dir(path_parent(helper).value());
    test::make_dir(helper);
    write_file(helper + "\\helper.exe", "MZ");
    run_elevated_cleanup({}, helper);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (path_exists(helper) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(path_exists(helper));
    EXPECT_TRUE(path_exists(path_parent(helper).value())) << "only the helper folder goes";
    // A missing marker proves something only where the control run produced one; elsewhere the
    // check would pass for the wrong reason.
    if (reads_autorun) {
        EXPECT_FALSE(path_exists(marker)) << "the elevated interpreter ran the AutoRun command";
    }
}

}  // namespace
}  // namespace zelvar
