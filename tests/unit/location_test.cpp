// The install folder: registry lookup, default, validation of a chosen folder,
// and the wait for the application's executables, against Wine's registry and disk.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <chrono>

#include "core/win_path.h"
#include "install/location.h"
#include "support/test_support.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

using test::ScratchDir;

const std::wstring KEY(APP_REGISTRY_KEY);

// Takes type and byte count as given, so tests can store values that are mistyped or badly
// terminated. The empty value name addresses the key's default value. A failed ASSERT returns from
// this helper only; the calling test carries on.
void set_registered(DWORD type, const void* data, DWORD bytes) {
    win::RegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, KEY.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(key.get(), L"", 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
}

// The size is in bytes and includes the terminating NUL: "C:\" has 3 characters, so 4 * 2 = 8
// bytes are stored.
void set_registered_text(const std::wstring& text, DWORD type = REG_SZ) {
    set_registered(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class InstallLocation : public ::testing::Test {
protected:
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar"); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar"); }
    // Worked out from the known folder, not through default_install_dir, so that function is
    // compared with something other than itself.
    std::string default_dir() { return path_join(*win::known_folder_path(FOLDERID_LocalAppData), "Zelvar"); }
};

TEST_F(InstallLocation, DefaultIsLocalAppDataZelvar) {
    auto dir = default_install_dir();
    ASSERT_TRUE(dir) << dir.error().text();
    EXPECT_EQ(*dir, default_dir());
    EXPECT_EQ(path_file_name(*dir), "Zelvar");
    EXPECT_TRUE(is_absolute_path(*dir));
    EXPECT_NE(dir->find("AppData\\Local"), std::string::npos) << *dir;
}

TEST_F(InstallLocation, NoKeyGivesDefault) {
    EXPECT_EQ(find_install_dir().value(), default_dir());
}

TEST_F(InstallLocation, RegisteredTextValues) {
    struct Case { std::wstring value; DWORD type; std::string expected; };  // expected "" = default
    // Outer white space is trimmed, including the tab and the ideographic space U+3000. A folder
    // that doesn't exist is still returned, and variables stay as written even in an expandable
    // value. Text that isn't a full path falls back to the default: a bare name, a path without a
    // drive, and C:Games, which is relative to the current folder of drive C.
    const Case cases[] = {
        {L"  D:\\Games\\Zelvar  ", REG_SZ, "D:\\Games\\Zelvar"},
        {L"\u3000C:\\Games\\Zelvar\t", REG_SZ, "C:\\Games\\Zelvar"},
        {L"C:\\No\\Such\\Folder", REG_SZ, "C:\\No\\Such\\Folder"},
        {L"C:\\", REG_SZ, "C:\\"},
        {L"%LOCALAPPDATA%\\Zelvar", REG_EXPAND_SZ, ""},  // relative once unexpanded
        {L"C:\\%USERNAME%\\Zelvar", REG_EXPAND_SZ, "C:\\%USERNAME%\\Zelvar"},
        {L"\\\\server\\share\\Zelvar", REG_SZ, "\\\\server\\share\\Zelvar"},
        {L"Zelvar", REG_SZ, ""},
        {L"\\Games\\Zelvar", REG_SZ, ""},
        {L"C:Games", REG_SZ, ""},
        {L"   ", REG_SZ, ""},
        {L"", REG_SZ, ""},
        {L"C:\\Games\\Bj\u00f6rn \U0001F600", REG_SZ, "C:\\Games\\Bj\xC3\xB6rn \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        set_registered_text(c.value, c.type);
        auto found = find_install_dir();
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_EQ(*found, c.expected.empty() ? default_dir() : c.expected) << win::narrow(c.value);
    }
}

TEST_F(InstallLocation, UnusableValuesGiveDefault) {
    DWORD number = 5;
    set_registered(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(find_install_dir().value(), default_dir());

    // 0xD800 is the first half of a surrogate pair and no second half follows, so the text has no
    // valid UTF-8 form. The lookup gives the default instead of an error or a mangled path.
    const wchar_t lone_surrogate[] = {L'C', L':', L'\\', 0xD800, L'x', 0};
    set_registered(REG_SZ, lone_surrogate, sizeof lone_surrogate);
    EXPECT_EQ(find_install_dir().value(), default_dir());

    // The stored size covers three NULs; the text must end at the first, giving C:\Z with nothing
    // trailing.
    const wchar_t nuls[] = {L'C', L':', L'\\', L'Z', 0, 0, 0};
    set_registered(REG_SZ, nuls, sizeof nuls);
    EXPECT_EQ(find_install_dir().value(), "C:\\Z");

    // Data with no terminating NUL at all still reads as its text.
    const wchar_t bare[] = {L'C', L':', L'\\', L'Q'};
    set_registered(REG_SZ, bare, sizeof bare);
    EXPECT_EQ(find_install_dir().value(), "C:\\Q");
}

TEST_F(InstallLocation, InstallTargetIsAlwaysAZelvarFolder) {
    ScratchDir root;
    test::make_dir(root / "Precious");
    test::make_dir(root / "Zelvar Beta");
    struct Case { std::string registered; std::string target; };
    // The last folder name decides. A match in any case is kept with its own spelling, so zELVAR
    // stays zELVAR; anything else gets Zelvar appended, even "Zelvar Beta", which merely starts
    // with it. A drive root gains no second backslash.
    const Case cases[] = {
        {root / "Zelvar", root / "Zelvar"},
        {root / "zELVAR", root / "zELVAR"},
        {root / "Precious", root / "Precious\\Zelvar"},  // someone else's folder: never taken whole
        {root / "Zelvar Beta", root / "Zelvar Beta\\Zelvar"},
        {"C:\\", "C:\\Zelvar"},
        // Gone, or never there: still never a message, since nobody chose the folder here.
        {root / "Gone\\Deeper", root / "Gone\\Deeper\\Zelvar"},
        {root / "Gone\\ZELVAR", root / "Gone\\ZELVAR"},
    };
    for (const auto& c : cases) {
        set_registered_text(win::wide(c.registered));
        auto target = registered_install_target();
        ASSERT_TRUE(target) << c.registered << ": " << target.error().text();
        EXPECT_EQ(*target, c.target) << c.registered;
        EXPECT_TRUE(is_zelvar_owned_dir(*target)) << *target;
        // The same rule applied directly to the text, without the registry, must agree with the
        // lookup.
        EXPECT_EQ(zelvar_owned_dir(c.registered), c.target) << c.registered;
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zelvar");
    EXPECT_EQ(registered_install_target().value(), default_dir());
    EXPECT_FALSE(test::path_exists(root / "Gone")) << "the lookup creates nothing";
}

TEST(ShellUnsafe, EveryCharacterOfTheSet) {
    for (const char* bad : {"\"", "&", "|", "<", ">", "%", "\r", "\n"})
        EXPECT_TRUE(has_shell_unsafe_chars(std::string("C:\\A") + bad + "B")) << int(bad[0]);
    // Parentheses must pass, since Program Files (x86) is an ordinary place to install. The
    // apostrophe, brackets, caret and exclamation mark are outside the set as well.
    EXPECT_FALSE(has_shell_unsafe_chars("C:\\Program Files (x86)\\Zelvar's [1] ^!"));
}

class ValidateInstallDir : public ::testing::Test {
protected:
    ScratchDir root;
    // The name must match the probe file validate_install_dir writes, or this would be true
    // whatever was left. The test with a left-over probe guards that: under another name its file
    // would stay.
    bool no_probe_left(const std::string& dir) { return !test::path_exists(path_join(dir, ".zelvar-write-test")); }
};

TEST_F(ValidateInstallDir, MessagesForUnusableText) {
    struct Case { std::string text; std::string message; };
    const std::string unsafe =
        "That path contains one of \" & | < > % or a line break, which Zelvar can't uninstall cleanly later. Pick a "
        "folder without them.";
    // The text is joined from two literals; the length catches a space lost or doubled at the
    // seam.
    ASSERT_EQ(unsafe.size(), 126u);
    // The order of the checks shows here: R&D\Zelvar has no existing parent, yet it gets the
    // message about characters, so those are looked at before the disk. For a path already ending
    // in Zelvar it is the parent that must exist.
    const Case cases[] = {
        {"  ", "No folder selected."},
        {"", "No folder selected."},
        {"\u3000\t", "No folder selected."},
        {"Apps", "Choose a full path, for example D:\\Apps."},
        {"C:Apps", "Choose a full path, for example D:\\Apps."},
        {"\\Apps", "Choose a full path, for example D:\\Apps."},
        {root / "100%", unsafe},
        {root / "R&D\\Zelvar", unsafe},
        {root.path() + "\\a|b", unsafe},
        {root / "no-such-folder", "That folder no longer exists. Pick another one."},
        {root / "no-such-folder\\Zelvar", "That folder no longer exists. Pick another one."},
    };
    for (const auto& c : cases) {
        auto r = validate_install_dir(c.text);
        ASSERT_FALSE(r) << c.text << " -> " << *r;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
}

TEST_F(ValidateInstallDir, AppendsZelvarUnlessTheFolderIsNamedSo) {
    struct Case { std::string text; std::string expected; std::string parent; };
    test::make_dir(root / "Apps");
    // A folder already named Zelvar in any case comes back as typed, with its trailing backslash
    // if it had one. The ".." is not resolved: it is simply not the name Zelvar, so Apps\..
    // becomes Apps\..\Zelvar and its parent is Apps\.. as written.
    const Case cases[] = {
        {root / "Apps", root / "Apps\\Zelvar", root / "Apps"},
        {"  " + (root / "Apps") + "  ", root / "Apps\\Zelvar", root / "Apps"},
        {root / "Apps\\Zelvar", root / "Apps\\Zelvar", root / "Apps"},  // need not exist
        {root / "Apps\\ZELVAR", root / "Apps\\ZELVAR", root / "Apps"},
        {root / "Apps\\zelvar\\", root / "Apps\\zelvar\\", root / "Apps"},
        {root / "Apps\\", root / "Apps\\Zelvar", root / "Apps"},
        {root / "Apps\\..", root / "Apps\\..\\Zelvar", root / "Apps\\.."},
    };
    for (const auto& c : cases) {
        auto r = validate_install_dir(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().text();
        EXPECT_EQ(*r, c.expected) << c.text;
        EXPECT_TRUE(no_probe_left(c.parent)) << c.parent;
        // Validation tests writing in the parent only, so a folder the user merely tried out
        // leaves nothing on disk.
        EXPECT_FALSE(test::path_exists(c.expected)) << "validation must not create " << c.expected;
    }
}

TEST_F(ValidateInstallDir, DriveRootIsTheParentOfRootZelvar) {
    // The probe goes into the root of drive C itself, so this test needs write access there.
    auto r = validate_install_dir("C:\\");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, "C:\\Zelvar");
    EXPECT_TRUE(no_probe_left("C:\\"));
}

TEST_F(ValidateInstallDir, ParentThatIsAFileCannotBeWritten) {
    // Zelvar is appended to the file's path, which makes the file the parent. It exists, so the
    // answer is that it can't be written to, not that the folder is gone.
    test::write_file(root / "file", "x");
    auto r = validate_install_dir(root / "file");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Zelvar can't write to that folder. Pick somewhere in your user folder, or another drive.");
}

TEST_F(ValidateInstallDir, ExistingProbeFileIsTruncatedAndRemoved) {
    test::make_dir(root / "Apps");
    // As if an earlier check had ended before removing its probe. The old file must neither block
    // the new check nor survive it.
    test::write_file(root / "Apps\\.zelvar-write-test", "left over");
    auto r = validate_install_dir(root / "Apps");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(no_probe_left(root / "Apps"));
}

class WaitUntilUnlocked : public ::testing::Test {
protected:
    ScratchDir dir;
    // The last argument, FALSE, lets the copy replace an existing file, so a loop can call this
    // each round. Windows won't overwrite a program that is still running, so that one must have
    // ended first.
    void copy_standin(const char* name) {
        ASSERT_TRUE(::CopyFileW(win::wide(path_join(test::test_bin_dir(), "Zelvar.exe")).c_str(),
                                win::wide(dir / name).c_str(), FALSE));
    }
    static double seconds_since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
};

TEST_F(WaitUntilUnlocked, EmptyFolderIsFreeAtOnce) {
    auto t = std::chrono::steady_clock::now();
    // With no executables to wait for, the 5 second limit must not be used up; a folder that
    // doesn't exist counts as free too.
    EXPECT_TRUE(wait_until_unlocked(dir.path(), 5));
    EXPECT_LT(seconds_since(t), 0.2);
    EXPECT_TRUE(wait_until_unlocked(dir / "missing", 5));
}

TEST_F(WaitUntilUnlocked, IdleExecutablesAreFreeAndUnchanged) {
    copy_standin("Zelvar.exe");
    copy_standin("zelvard.exe");
    auto t = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until_unlocked(dir.path(), 5));
    EXPECT_LT(seconds_since(t), 0.2);
}

TEST_F(WaitUntilUnlocked, RunningApplicationHoldsTheWaitUntilTheDeadline) {
    // Both executables are present each round but just one runs, which shows that either of them
    // alone holds the wait.
    for (const char* running : {"Zelvar.exe", "zelvard.exe"}) {
        copy_standin("Zelvar.exe");
        copy_standin("zelvard.exe");
        test::RunningProcess app(dir / running);
        ASSERT_TRUE(app.started());
        auto t = std::chrono::steady_clock::now();
        EXPECT_FALSE(wait_until_unlocked(dir.path(), 1.0)) << running;
        double waited = seconds_since(t);
        EXPECT_GE(waited, 1.0) << running;
        EXPECT_LT(waited, 1.0 + 0.25 + 0.5) << running;  // at most one more 250 ms nap past the deadline
        // Ends the program before the second wait, which must now succeed, and before the next
        // round copies over its file.
        app.end();
        EXPECT_TRUE(wait_until_unlocked(dir.path(), 1.0)) << running;
    }
}

TEST_F(WaitUntilUnlocked, ReturnsOnceTheApplicationEnds) {
    copy_standin("Zelvar.exe");
    test::RunningProcess app(dir / "Zelvar.exe", "--exit-after 2");
    ASSERT_TRUE(app.started());
    auto t = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until_unlocked(dir.path(), 10));
    double waited = seconds_since(t);
    // The lower bound shows that the call really waited. The upper one, far below the 10 second
    // limit, shows that it returned because the program ended.
    EXPECT_GT(waited, 0.3);
    EXPECT_LT(waited, 3.0);
}

}  // namespace
}  // namespace zelvar
