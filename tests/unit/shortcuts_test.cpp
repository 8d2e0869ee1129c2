// Shortcuts written by the shell's own link writer and read back by its reader.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <optional>
#include <thread>

#include "core/win_path.h"
#include "install/shortcuts.h"
#include "support/test_support.h"
#include "win/com.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Checks the Start menu and desktop shortcuts by writing them with the installer's functions and
// reading their targets back through the shell's own link object. The fixture works in the current
// user's real Start menu and desktop folders, so it deletes both links before and after a test.
// link_target returns a marker text in angle brackets instead of failing, which lets a test
// compare for a file that is no link. The tests also cover error texts, the calling thread's COM
// state, missing folders and a redirected desktop.
std::string link_target(const std::string& lnk) {
    // Declared first so that it is destroyed last: link and file must be released while COM is
    // still running on this thread.
    win::ComApartment com;
    win::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out_void())))
        return "<no shell link>";
    win::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out_void()))) return "<no persist>";
    // Load refuses a file that is not in the link format. StartMenuOnlyLeavesDesktopAlone relies
    // on this to recognize its plain text file.
    if (FAILED(file->Load(win::wide(lnk).c_str(), STGM_READ))) return "<unreadable>";
    wchar_t path[MAX_PATH * 4] = {};
    if (FAILED(link->GetPath(path, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) return "<no path>";
    return win::narrow(path);
}

class Shortcuts : public ::testing::Test {
protected:
    test::ScratchDir install;
    // Members are initialized in the order of declaration, so the two folders must stay above the
    // link paths built from them.
    std::string programs = *start_menu_programs_dir();
    std::string desktop = *win::known_folder_path(FOLDERID_Desktop);
    std::string start_link = path_join(programs, "Zelvar.lnk");
    std::string desktop_link = path_join(desktop, "Zelvar.lnk");

    void SetUp() override {
        ::DeleteFileW(win::wide(start_link).c_str());
        ::DeleteFileW(win::wide(desktop_link).c_str());
        // The file only has to exist as a target; it is never started.
        test::write_file(install / "Zelvar.exe", "MZ stand-in");
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Shortcuts, StartMenuFolderIsUnderRoamingAppData) {
    auto roaming = win::known_folder_path(FOLDERID_RoamingAppData);
    ASSERT_TRUE(roaming);
    EXPECT_EQ(programs, *roaming + "\\Microsoft\\Windows\\Start Menu\\Programs");
}

TEST_F(Shortcuts, StartMenuOnlyLeavesDesktopAlone) {
    test::write_file(desktop_link, "an old shortcut from an earlier install");
    ASSERT_TRUE(create_shortcuts(install.path(), false));
    EXPECT_EQ(link_target(start_link), install / "Zelvar.exe");
    // Had the desktop link been written in spite of the false argument, this would be the path of
    // Zelvar.exe.
    EXPECT_EQ(link_target(desktop_link), "<unreadable>");  // untouched
}

TEST_F(Shortcuts, BothShortcutsReplacedOnReinstall) {
    ASSERT_TRUE(create_shortcuts(install.path(), true));
    // A second folder with its own executable makes a replaced link tell itself apart from one
    // that was kept.
    test::ScratchDir second;
    test::write_file(second / "Zelvar.exe", "MZ");
    ASSERT_TRUE(create_shortcuts(second.path(), true));
    EXPECT_EQ(link_target(start_link), second / "Zelvar.exe");
    EXPECT_EQ(link_target(desktop_link), second / "Zelvar.exe");
}

TEST_F(Shortcuts, MissingTargetFailsAtStartMenuWithChain) {
    test::ScratchDir empty;
    auto r = create_shortcuts(empty.path(), true);
    ASSERT_FALSE(r);
    // The Start menu comes first, so its failure is the one reported, and the desktop link is not
    // made either, as the last check shows.
    EXPECT_EQ(r.error().outermost(), "write start menu shortcut at " + start_link);
    EXPECT_TRUE(r.error().text().starts_with("write start menu shortcut at " + start_link + ": build ShellLink from target: "))
        << r.error().text();
    EXPECT_TRUE(r.error().text().ends_with("(os error 2)")) << r.error().text();
    EXPECT_FALSE(test::path_exists(start_link));
    EXPECT_FALSE(test::path_exists(desktop_link));
}

// The step brings its own COM and gives it back: each case runs on a thread of its own,
// entering it either with no COM at all or already inside a single-threaded apartment (the
// window's commands), and that thread must leave with its COM as it was.
TEST_F(Shortcuts, WrittenWhateverTheThreadsComAndItsComIsLeftAsItWas) {
    for (bool apartment_first : {false, true}) {
        SCOPED_TRACE(apartment_first ? "inside a single-threaded apartment" : "without COM");
        Status written;
        // Starts as a failure so that it cannot pass for either expected result unless the thread
        // sets it.
        HRESULT afterwards = E_FAIL;
        std::thread([&] {
            // Lives until the end of the lambda, so its apartment is still open when the
            // CoInitializeEx below probes for it.
            std::optional<win::ComApartment> outer;
            if (apartment_first) outer.emplace();
            written = create_shortcuts(install.path(), true);
            // S_OK: no apartment is left on the thread; S_FALSE: the single-threaded one it had.
            afterwards = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            // S_FALSE counts as success too and adds a reference, so both results need a matching
            // CoUninitialize.
            if (SUCCEEDED(afterwards)) ::CoUninitialize();
        }).join();
        // Checked after the join, on the test's own thread, because a failed ASSERT only returns
        // from the function it stands in.
        ASSERT_TRUE(written) << written.error().text();
        EXPECT_EQ(afterwards, apartment_first ? S_FALSE : S_OK);
        EXPECT_EQ(link_target(start_link), install / "Zelvar.exe");
        EXPECT_EQ(link_target(desktop_link), install / "Zelvar.exe");
        // Deletes the links so that the second round cannot pass on those of the first.
        SetUp();
    }
}

TEST_F(Shortcuts, MissingProgramsFolderIsCreated) {
    test::ScratchDir elsewhere;
    // None of a, b and c exists yet, so write_shortcut has to make the whole chain before it can
    // save.
    const std::string deep = elsewhere / "a\\b\\c\\Zelvar.lnk";
    ASSERT_TRUE(write_shortcut(install / "Zelvar.exe", deep));
    EXPECT_EQ(link_target(deep), install / "Zelvar.exe");
}

TEST_F(Shortcuts, UnwritableShortcutPathIsASerializeError) {
    test::ScratchDir elsewhere;
    test::make_dir(elsewhere / "Zelvar.lnk");  // a folder where the file should go
    auto r = write_shortcut(install / "Zelvar.exe", elsewhere / "Zelvar.lnk");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "serialize .lnk file");
}

TEST_F(Shortcuts, RedirectedDesktopReceivesTheShortcut) {
    test::ScratchDir synced;
    const wchar_t* folders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    win::RegKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, folders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    std::wstring old(1024, L'\0');
    // The registry counts in bytes: 1024 characters are 2048 bytes. The query replaces this with
    // the stored size, which the restoring call then passes back.
    DWORD old_size = static_cast<DWORD>(old.size() * sizeof(wchar_t));
    DWORD old_type = 0;
    bool had_old = ::RegQueryValueExW(key.get(), L"Desktop", nullptr, &old_type, reinterpret_cast<BYTE*>(old.data()),
                                      &old_size) == ERROR_SUCCESS;
    std::wstring target = win::wide(synced.path());
    ::RegSetValueExW(key.get(), L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(target.c_str()),
                     static_cast<DWORD>((target.size() + 1) * sizeof(wchar_t)));
    // The result is only kept here and checked after the old value is back: a failing ASSERT
    // leaves the test at once and would skip the restoring.
    auto r = create_shortcuts(install.path(), true);
    if (had_old)
        ::RegSetValueExW(key.get(), L"Desktop", 0, old_type, reinterpret_cast<const BYTE*>(old.data()), old_size);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(link_target(synced / "Zelvar.lnk"), install / "Zelvar.exe");
}

}  // namespace
}  // namespace zelvar
