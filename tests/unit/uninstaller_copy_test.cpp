// The running setup program copied as the install's uninstaller.
#include <gtest/gtest.h>

#include <windows.h>

#include "install/uninstaller_copy.h"
#include "support/test_support.h"
#include "win/file_contents.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Passing a null module asks for the path of the running executable. The returned length leaves
// out the terminating null, so the view built from it covers just the path.
std::string own_path() {
    wchar_t buf[1024];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, 1024);
    return win::narrow(std::wstring_view(buf, n));
}

// Held like a running image: readable, never writable.
win::Handle hold_like_running(const std::string& path) {
    // Sharing is limited to reading, so while this handle is open another open for writing or
    // deleting fails with a sharing violation. Callers must keep the returned handle in a local
    // for as long as the file should count as in use.
    return win::Handle(::CreateFileW(win::wide(path).c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
}

TEST(UninstallerCopy, CopiesTheRunningProgramAndReplacesAnOldCopy) {
    test::ScratchDir dir;
    test::write_file(dir / "Zelvar-Uninstall.exe", "an older setup program");
    // Only the folder is passed, so the source is the running test program itself, and its bytes
    // are what the planted old text must be replaced with.
    ASSERT_TRUE(copy_self_as_uninstaller(dir.path()));
    EXPECT_EQ(*win::read_whole_file(dir / "Zelvar-Uninstall.exe"), *win::read_whole_file(own_path()));
}

TEST(UninstallerCopy, RunningAsTheCopyCopiesNothing) {
    test::ScratchDir dir;
    test::write_file(dir / "Zelvar-Uninstall.exe", "the running uninstaller");
    auto running = hold_like_running(dir / "Zelvar-Uninstall.exe");
    ASSERT_TRUE(running);
    // Same path, and the same path spelled with a doubled separator and ".".
    for (const std::string& source : {dir / "Zelvar-Uninstall.exe", dir.path() + "\\\\.\\Zelvar-Uninstall.exe"}) {
        // The held target can't be opened for writing, so success here means the copy was skipped.
        // The second spelling differs as text but resolves to the same file, so a plain string
        // comparison would miss it.
        ASSERT_TRUE(copy_as_uninstaller(source, dir.path())) << source;
        EXPECT_EQ(*win::read_whole_file(dir / "Zelvar-Uninstall.exe"), "the running uninstaller");
    }
}

TEST(UninstallerCopy, SameFileInOtherLetterCaseIsNotCopiedOntoItself) {
    test::ScratchDir dir;
    test::write_file(dir / "Zelvar-Uninstall.exe", "the running uninstaller");
    auto running = hold_like_running(dir / "Zelvar-Uninstall.exe");
    ASSERT_TRUE(running);
    std::string upper = dir.path();
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF, which bytes above 127 would be where char is signed.
    for (auto& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    auto r = copy_as_uninstaller(upper + "\\ZELVAR-UNINSTALL.EXE", dir.path());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*win::read_whole_file(dir / "Zelvar-Uninstall.exe"), "the running uninstaller");
}

TEST(UninstallerCopy, TargetInUseIsACopyErrorNamingBothPaths) {
    test::ScratchDir dir;
    test::ScratchDir source_dir;
    test::write_file(source_dir / "setup.exe", "new setup");
    test::write_file(dir / "Zelvar-Uninstall.exe", "old");
    auto running = hold_like_running(dir / "Zelvar-Uninstall.exe");
    auto r = copy_as_uninstaller(source_dir / "setup.exe", dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "copy " + (source_dir / "setup.exe") + " -> " + (dir / "Zelvar-Uninstall.exe"));
    // Error 32 is the Windows sharing violation, caused here by the handle held on the target.
    EXPECT_TRUE(r.error().text().ends_with("(os error 32)")) << r.error().text();
}

}  // namespace
}  // namespace zelvar
