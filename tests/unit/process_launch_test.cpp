// Command lines built for child processes come back argument for argument.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "core/win_path.h"
#include "support/test_support.h"
#include "win/process_launch.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Checks command-line quoting by passing a built line through the Windows parser and comparing
// what comes back, then starts real child processes and waits on them. The quoting tests are pure
// string work, while the StartProcess tests hand the handle from start_process to wait_for_exit.
// That wait has a result of two layers: failure of the call, and an optional exit code that stays
// empty when the time runs out. split_back copies the strings before LocalFree, because argv and
// its text share one allocation.
std::vector<std::wstring> split_back(const std::wstring& line) {
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::wstring> out(argv, argv + n);
    ::LocalFree(argv);
    return out;
}

TEST(CommandLineQuoting, EveryArgumentRoundTrips) {
    // Backslashes are literal unless a quote follows them. "C:\spaced dir\" needs quotes for its
    // space, so its last backslash must be doubled, or it would escape the closing quote and
    // swallow the next argument.
    const std::vector<std::wstring> args = {
        L"--dir", L"C:\\Program Files\\Zelvar", L"", L" ", L"a\"b", L"trailing\\", L"C:\\spaced dir\\",
        L"\\\\server\\share\\", L"\\\"", L"two\\\\\"quotes\"", L"tab\there", L"--flag=va lue", L"Bj\u00f6rn \U0001F600",
        L"x\\\\", L"\"", L"\"\"",
    };
    std::wstring program = L"C:\\Program Files\\Zelvar\\zelvar-setup.exe";
    auto back = split_back(win::build_command_line(program, args));
    // Stops here on a mismatch, since the loop indexes back[i + 1]; an empty argument dropped from
    // the line would show up as a short count.
    ASSERT_EQ(back.size(), args.size() + 1);
    EXPECT_EQ(back[0], program);
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]) << win::narrow(args[i]);
}

TEST(CommandLineQuoting, PlainArgumentsStayBare) {
    EXPECT_EQ(win::quote_argument(L"--silent"), L"--silent");
    EXPECT_EQ(win::quote_argument(L"C:\\a\\b"), L"C:\\a\\b");
    EXPECT_EQ(win::quote_argument(L"a b"), L"\"a b\"");
}

TEST(StartProcess, RunsAndReportsExitCode) {
    std::wstring app = win::wide(path_join(test::test_bin_dir(), "Zelvar.exe"));
    auto proc = win::start_process(app, {L"--exit-after", L"0.2"});
    ASSERT_TRUE(proc) << proc.error().text();
    auto code = win::wait_for_exit(proc->get(), 10000);
    ASSERT_TRUE(code) << code.error().text();
    ASSERT_TRUE(code->has_value());
    // The first dereference opens the result, the second the optional exit code.
    EXPECT_EQ(**code, 0u);
}

TEST(StartProcess, MissingProgramIsAnOsError) {
    auto proc = win::start_process(L"C:\\no\\such\\program.exe", {});
    ASSERT_FALSE(proc);
    // Windows reports 3 for a missing folder and 2 for a missing file; either is accepted.
    EXPECT_TRUE(proc.error().text().ends_with("(os error 3)") || proc.error().text().ends_with("(os error 2)"))
        << proc.error().text();
}

TEST(StartProcess, TimedWaitReturnsNothing) {
    std::wstring app = win::wide(path_join(test::test_bin_dir(), "Zelvar.exe"));
    // Started without --exit-after, so the program should still be running when the 100 ms wait
    // ends; it is then terminated by hand.
    auto proc = win::start_process(app, {});
    ASSERT_TRUE(proc);
    auto code = win::wait_for_exit(proc->get(), 100);
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->has_value());
    ::TerminateProcess(proc->get(), 0);
}

}  // namespace
}  // namespace zelvar
