// Windows' rules in the lab: with ZELVAR_WINDOWS_FILE_RULES=1 the program's own file operations
// refuse what NTFS refuses and Wine allows, and taskkill /T ends a whole tree of processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/win_path.h"
#include "support/test_support.h"
#include "win/file_system.h"
#include "win/process_list.h"
#include "win/unicode.h"
#include "win/windows_file_rules.h"

namespace zelvar {
namespace {

using test::ScratchDir;

// Tests the win:: file operations and taskkill_as_windows against real processes, mostly with
// ZELVAR_WINDOWS_FILE_RULES set to 1. copy_of_standin puts copies of Zelvar.exe into scratch
// folders under chosen names, overwriting any file already there, and RunningProcess starts them.
// The other helpers follow those processes by pid, polling because starts and exits take time.
// Where the setting itself matters, a test makes the same kind of call without it too, so the
// order of the ScopedEnv objects and the calls is part of the test.
std::string copy_of_standin(const std::string& folder, const std::string& name) {
    EXPECT_TRUE(win::create_directories(win::wide(folder)));
    const std::string exe = path_join(folder, name);
    EXPECT_TRUE(::CopyFileW(win::wide(path_join(test::test_bin_dir(), "Zelvar.exe")).c_str(), win::wide(exe).c_str(),
                            FALSE));
    return exe;
}

// A process handle is signalled once the process ends, so a zero wait that times out means it is
// still alive. A pid that cannot be opened counts as not running.
bool running(DWORD pid) {
    win::Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Waits until the process has gone (or 5 s have passed).
bool gone(DWORD pid) {
    for (int i = 0; i < 50 && running(pid); ++i) ::Sleep(100);
    // Asked once more, so that an exit during the last sleep still counts.
    return !running(pid);
}

// A child appears only after its parent has got round to starting it, so a fresh process list is
// taken up to 50 times, 100 ms apart. Names are compared without regard to case, and nullopt means
// that no such child was seen.
std::optional<DWORD> child_of(DWORD parent, const std::wstring& exe_name) {
    for (int i = 0; i < 50; ++i, ::Sleep(100))
        for (const auto& e : win::list_processes())
            if (e.parent_pid == parent && _wcsicmp(e.exe_name.c_str(), exe_name.c_str()) == 0) return e.pid;
    return std::nullopt;
}

TEST(WindowsFileRules, AFolderHoldingARunningProgramCannotBeRenamedOrRemoved) {
    ScratchDir dir;
    const std::string app = path_join(dir.path(), "app");
    // The program lies at app\bin\tool.exe, so both its own folder and the folder above that can
    // be tried.
    const std::string exe = copy_of_standin(path_join(app, "bin"), "tool.exe");
    test::RunningProcess process(exe);
    ASSERT_TRUE(process.started());

    {
        // Set inside a block of its own, so that the moves after the block run without the rules.
        test::ScopedEnv rules(L"ZELVAR_WINDOWS_FILE_RULES", "1");
        auto moved = win::move_path(win::wide(app), win::wide(path_join(dir.path(), "moved")));
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error(), DWORD{ERROR_ACCESS_DENIED});
        EXPECT_FALSE(win::move_path(win::wide(path_join(app, "bin")), win::wide(path_join(app, "bin2"))));
        auto removed = win::remove_directory(win::wide(path_join(app, "bin")));
        ASSERT_FALSE(removed);
        // ERROR_ACCESS_DENIED is 5: the same refusal as for the move, but read from the error's
        // text here.
        EXPECT_EQ(removed.error().text().find("(os error 5)") != std::string::npos, true) << removed.error().text();
        EXPECT_FALSE(win::delete_file(win::wide(exe)));
        EXPECT_TRUE(test::path_exists(exe));
        // The running image itself may be renamed, as on Windows.
        const std::string renamed = path_join(app, "bin\\tool-renamed.exe");
        ASSERT_TRUE(win::move_path(win::wide(exe), win::wide(renamed)));
        ASSERT_TRUE(win::move_path(win::wide(renamed), win::wide(exe)));
        // A folder beside it is not held.
        test::make_dir(path_join(dir.path(), "other"));
        EXPECT_TRUE(win::move_path(win::wide(path_join(dir.path(), "other")), win::wide(path_join(dir.path(), "other2"))));
    }
    // Without the rules Wine moves the folder under the running program: what the rules are for.
    const std::string moved = path_join(dir.path(), "moved");
    ASSERT_TRUE(win::move_path(win::wide(app), win::wide(moved)));
    // Put back, so that the last move starts from the same path as the one refused above.
    ASSERT_TRUE(win::move_path(win::wide(moved), win::wide(app)));

    process.end();
    test::ScopedEnv rules(L"ZELVAR_WINDOWS_FILE_RULES", "1");
    // The move below can succeed only when nothing runs from the folder, so the exit is waited for
    // first.
    ASSERT_TRUE(gone(process.id()));
    EXPECT_TRUE(win::move_path(win::wide(app), win::wide(moved)));
}

TEST(WindowsFileRules, AFileAHelperListsAsHeldOpenHoldsItsFolders) {
    ScratchDir dir;
    const std::string folder = path_join(dir.path(), "install\\lib");
    ASSERT_TRUE(win::create_directories(win::wide(folder)));
    const std::string held = path_join(folder, "a.dll");
    test::write_file(held, "x");
    const std::string list = path_join(dir.path(), "held.txt");
    test::ScopedEnv rules(L"ZELVAR_WINDOWS_FILE_RULES", "1");
    // Names a list file whose lines are "<pid>|<path>".
    test::ScopedEnv list_setting(L"ZELVAR_HELD_FILES", list);

    struct Case { std::string lines; bool refused; };
    // An entry counts only while its process runs and its path lies in the folder concerned. The
    // first case ends its line with CRLF and the others with LF, so both line breaks are covered.
    const Case cases[] = {
        {std::to_string(::GetCurrentProcessId()) + "|" + held + "\r\n", true},   // this process holds it
        {"4294967290|" + held + "\n", false},                                     // its helper has gone
        {std::to_string(::GetCurrentProcessId()) + "|" + path_join(dir.path(), "elsewhere.txt") + "\n", false},
    };
    // The list changes between rounds while the setting stays the same, so the expectations hold
    // only if the file is read anew.
    for (const auto& c : cases) {
        test::write_file(list, c.lines);
        for (const std::string& path : {path_join(dir.path(), "install"), folder}) {
            auto moved = win::move_path(win::wide(path), win::wide(path + "-moved"));
            EXPECT_EQ(!moved, c.refused) << c.lines << " " << path;
            if (moved) ASSERT_TRUE(win::move_path(win::wide(path + "-moved"), win::wide(path)));
        }
        EXPECT_EQ(!win::delete_file(win::wide(held)), c.refused) << c.lines;
        // Where the delete was allowed the file is really gone, and the next round needs it again.
        test::write_file(held, "x");
    }
}

TEST(WindowsFileRules, TaskkillWithTreeEndsTheNamedProgramsAndWhatTheyStarted) {
    ScratchDir dir;
    const std::string app = copy_of_standin(path_join(dir.path(), "app"), "Zelvar.exe");
    const std::string child = copy_of_standin(path_join(dir.path(), "menu"), "child.exe");
    const std::string grandchild = copy_of_standin(path_join(dir.path(), "deeper"), "grandchild.exe");
    const std::string bystander = copy_of_standin(path_join(dir.path(), "other"), "bystander.exe");
    const std::wstring taskkill = L"C:\\windows\\system32\\taskkill.exe";
    const std::wstring tree_line = L"\"C:\\windows\\system32\\taskkill.exe\" /F /T /IM Zelvar.exe";

    // An empty result means the command was not handled. A handled one gives an exit code, and
    // even 0 is then a value.
    EXPECT_FALSE(win::taskkill_as_windows(taskkill, tree_line)) << "the rules are off";

    test::ScopedEnv rules(L"ZELVAR_WINDOWS_FILE_RULES", "1");
    EXPECT_EQ(win::taskkill_as_windows(taskkill, tree_line), DWORD{128}) << "no Zelvar.exe runs yet";
    EXPECT_FALSE(win::taskkill_as_windows(L"C:\\windows\\system32\\schtasks.exe", L"schtasks /query"));

    struct Case { const wchar_t* line; bool descendants_end; };
    // The first line spells the name in lower case and must still match Zelvar.exe; the second
    // leaves out /T, so only the named program may end.
    for (const Case& c : {Case{L"taskkill /F /T /IM zelvar.exe", true}, Case{L"taskkill /F /IM Zelvar.exe", false}}) {
        test::RunningProcess other(bystander);
        // --start hands all the remaining arguments on, so root starts child.exe with --start and
        // the grandchild's path, and child.exe then starts grandchild.exe. The tree is three
        // levels deep, which shows that /T reaches beyond direct children.
        test::RunningProcess root(app, "--start \"" + child + "\" --start \"" + grandchild + "\"");
        ASSERT_TRUE(root.started());
        auto child_pid = child_of(root.id(), L"child.exe");
        ASSERT_TRUE(child_pid);
        auto grandchild_pid = child_of(*child_pid, L"grandchild.exe");
        ASSERT_TRUE(grandchild_pid);

        EXPECT_EQ(win::taskkill_as_windows(taskkill, c.line), DWORD{0});
        EXPECT_TRUE(gone(root.id()));
        for (DWORD pid : {*child_pid, *grandchild_pid}) {
            if (c.descendants_end) EXPECT_TRUE(gone(pid)) << win::narrow(c.line);
            else EXPECT_TRUE(running(pid)) << win::narrow(c.line);
        }
        // The bystander is a copy of the same program under another name and outside the tree, so
        // neither line may end it.
        EXPECT_TRUE(running(other.id()));
        // Without /T the descendants are still running and would go on until ended. After the
        // first line they have normally gone already, and the open just fails.
        for (DWORD pid : {*child_pid, *grandchild_pid}) {
            win::Handle left(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
            if (left) ::TerminateProcess(left.get(), 0);
        }
    }
}

}  // namespace
}  // namespace zelvar
