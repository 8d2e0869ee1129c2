// Ending processes by where their executable lies, and the folder-containment test.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/win_path.h"
#include "install/running_processes.h"
#include "support/test_support.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

using test::ScratchDir;

TEST(PathIsInside, Table) {
    struct Case { const wchar_t* path; const wchar_t* folder; bool inside; };
    const Case cases[] = {
        {L"c:\\apps\\zelvar\\bin\\tool.exe", L"C:/Apps/Zelvar/", true},
        {L"C:\\Apps\\Zelvar\\Zelvar.exe", L"C:\\Apps\\Zelvar", true},
        {L"C:/Apps/Zelvar/Zelvar.exe", L"c:\\apps\\zelvar", true},
        {L"C:\\Apps\\ZelvarOld\\x.exe", L"C:\\Apps\\Zelvar", false},
        {L"C:\\Apps\\Zelvar", L"C:\\Apps\\Zelvar", false},
        {L"C:\\Apps\\Zelvar\\", L"C:\\Apps\\Zelvar", true},  // only the separator follows; still longer
        {L"C:\\Apps", L"C:\\Apps\\Zelvar", false},
        {L"C:\\\u00C4PPS\\Zelvar\\z.exe", L"c:\\\u00E4pps\\zelvar", true},    // Ä and ä
        {L"C:\\\u0416\\z.exe", L"C:\\\u0436", true},                          // Ж and ж
        {L"C:\\Users\\\u0130\\z.exe", L"C:\\users\\i\u0307", true},           // İ lower-cases to i + U+0307
        {L"C:\\x\\z.exe", L"\\\\\\", false},                                   // nothing left of the folder
        {L"C:\\x\\z.exe", L"", false},
        {L"\\\\server\\share\\Zelvar\\a.exe", L"\\\\SERVER\\share\\zelvar", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_is_inside(c.path, c.folder), c.inside) << win::narrow(c.path) << " in " << win::narrow(c.folder);
}

// A process handle is signaled once its process has ended, so a timeout of 0 asks about this
// moment without waiting.
bool exited_within(HANDLE process, DWORD ms) { return ::WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }

// A copy of the stand-in application at path, started; the handle to watch it.
HANDLE start_copy(const std::string& path) {
    std::wstring exe = win::wide(path);
    if (!::CopyFileW(win::wide(path_join(test::test_bin_dir(), "Zelvar.exe")).c_str(), exe.c_str(), FALSE)) {
        ADD_FAILURE() << "copy the stand-in to " << path << ": error " << ::GetLastError();
        return nullptr;
    }
    // The quotes keep a path with spaces in one piece as the first argument. CreateProcessW may
    // write into its command line, so it gets the string's own buffer.
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "start " << path << ": error " << ::GetLastError();
        return nullptr;
    }
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
}

class EndProcesses : public ::testing::Test {
protected:
    void TearDown() override {
        // The handles stay open until here, so ending a process that is already gone does no harm.
        // The wait matters because Windows does not delete the executable of a running process,
        // and scratch_ is destroyed only after TearDown.
        for (HANDLE h : started_) {
            ::TerminateProcess(h, 0);
            ::WaitForSingleObject(h, 5000);
            ::CloseHandle(h);
        }
    }
    HANDLE start(const std::string& path) {
        HANDLE h = start_copy(path);
        if (h) started_.push_back(h);
        ::Sleep(300);  // let the loader map the image
        return h;
    }
    ScratchDir scratch_;
    std::vector<HANDLE> started_;
};

TEST_F(EndProcesses, EndsByLocationOnly) {
    std::string install = scratch_ / "Zelvar";
    test::make_dir(install);
    test::make_dir(install + "\\bin");
    test::make_dir(scratch_ / "elsewhere");
    HANDLE app = start(install + "\\Zelvar.exe");
    HANDLE tool = start(install + "\\bin\\tool.exe");                 // any name, any depth
    HANDLE other = start(scratch_ / "elsewhere\\Zelvar.exe");         // same name, other folder
    HANDLE sibling = start(scratch_ / "ZelvarOld.exe");               // shares the prefix, not the folder
    ASSERT_TRUE(app && tool && other && sibling);

    // The two are app and tool: the folder itself and its subfolder count, whatever the file's
    // name.
    EXPECT_EQ(end_processes_under(win::wide(install)), 2u);
    EXPECT_TRUE(exited_within(app, 5000));
    EXPECT_TRUE(exited_within(tool, 5000));
    DWORD code = 0;
    ::GetExitCodeProcess(app, &code);
    // TearDown ends processes with 0, so a 1 here comes from the call under test.
    EXPECT_EQ(code, 1u);
    // The 300 ms give a wrongly sent termination time to show. The sibling has had the same time
    // by then, so its check need not wait.
    EXPECT_FALSE(exited_within(other, 300));
    EXPECT_FALSE(exited_within(sibling, 0));
    EXPECT_EQ(end_processes_under(win::wide(install)), 0u) << "nothing left to end";
}

TEST_F(EndProcesses, NeverEndsItself) {
    // This test program runs from the bin folder too; only the stand-in beside it goes.
    std::string bin = test::test_bin_dir();
    HANDLE beside = start(bin + "\\standin-copy.exe");
    ASSERT_TRUE(beside);
    // A count of 1 leaves out the test program itself, which also runs from this folder.
    EXPECT_EQ(end_processes_under(win::wide(bin)), 1u);
    EXPECT_TRUE(exited_within(beside, 5000));
    ::DeleteFileW(win::wide(bin + "\\standin-copy.exe").c_str());
}

TEST_F(EndProcesses, FolderWithoutParentOrNothingLeftEndsNothing) {
    HANDLE app = start(scratch_ / "Zelvar.exe");
    ASSERT_TRUE(app);
    // Drive roots, a bare drive, separators alone, an empty string and a share root must each give
    // 0 instead of matching whatever runs below them.
    for (const wchar_t* folder : {L"C:\\", L"C:", L"c:/", L"\\\\", L"", L"\\\\server\\share"})
        EXPECT_EQ(end_processes_under(folder), 0u) << win::narrow(folder);
    EXPECT_FALSE(exited_within(app, 300));
}

}  // namespace
}  // namespace zelvar
