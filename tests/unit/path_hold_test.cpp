// Holding staged files and folders: what a hold refuses to others, what it still allows
// (reading, starting the program), and a file that is not what was written.
#include <gtest/gtest.h>

#include <windows.h>

#include <span>

#include "core/win_path.h"
#include "support/test_support.h"
#include "win/path_hold.h"
#include "win/process_launch.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Only a view: the string passed in must outlive the span, so never hand it a temporary that ends
// before the span is used.
std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The system error of one attempt, 0 for success.
DWORD opening_for(const std::string& path, DWORD access) {
    // Shares everything itself, so a sharing violation comes from what another open handle refuses
    // to share. The backup flag lets the same call open folders.
    HANDLE h = ::CreateFileW(win::wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
    ::CloseHandle(h);
    return 0;
}

// A rename that works is undone at once, so the caller's paths stay good for the checks that
// follow.
DWORD renaming(const std::string& from, const std::string& to) {
    if (::MoveFileExW(win::wide(from).c_str(), win::wide(to).c_str(), 0)) {
        ::MoveFileExW(win::wide(to).c_str(), win::wide(from).c_str(), 0);  // put back
        return 0;
    }
    return ::GetLastError();
}

TEST(PathHold, AHeldFileCanBeReadAndStartedButNotChanged) {
    test::ScratchDir root;
    const std::string folder = root / "run";
    test::make_dir(folder);
    const std::string program = path_join(folder, "Zelvar.exe");
    const std::string bytes = test::read_text(path_join(test::test_bin_dir(), "Zelvar.exe"));
    // An empty read would leave the checks below holding an empty file.
    ASSERT_FALSE(bytes.empty());
    test::write_file(program, bytes);

    win::PathHold hold;
    ASSERT_TRUE(hold.hold_folder(folder));
    ASSERT_TRUE(hold.hold_file_as_written(program, bytes_of(bytes)));
    EXPECT_TRUE(hold.holds_anything());
    // Writing and deleting need the sharing consent of each open handle; the hold gives neither,
    // while GENERIC_READ below still gets through.
    EXPECT_EQ(opening_for(program, GENERIC_WRITE), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(opening_for(program, DELETE), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::DeleteFileW(win::wide(program).c_str()));
    EXPECT_EQ(renaming(program, program + ".old"), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(renaming(folder, folder + "-moved"), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(opening_for(program, GENERIC_READ), 0u);

    // The held program still starts (the stand-in application logs that it ran).
    const std::string log = root / "starts.log";
    // Set before the start, since the program gets the environment as it stands at that moment.
    test::ScopedEnv log_env(L"ZELVAR_STANDIN_LOG", log);
    auto started = win::start_process(win::wide(program), {L"--exit-after", L"0"});
    ASSERT_TRUE(started) << started.error().text();
    ::WaitForSingleObject(started->get(), 10'000);
    EXPECT_TRUE(test::path_exists(log));

    // The same attempts succeed after release, so the refusals came from the hold. Asking for
    // DELETE access deletes nothing.
    hold.release();
    EXPECT_FALSE(hold.holds_anything());
    EXPECT_EQ(opening_for(program, DELETE), 0u);
    EXPECT_EQ(renaming(folder, folder + "-moved"), 0u);
}

TEST(PathHold, AFileThatIsNotWhatWasWrittenIsNotHeld) {
    test::ScratchDir root;
    const std::string file = root / "Setup.exe";
    struct Case {
        const char* what;
        std::string on_disk;
    };
    const std::string written = "MZ the program";
    // The first row has the same length as the expected text, 14 bytes, with 0 in place of o, so a
    // check of the size alone would miss it.
    const Case cases[] = {
        {"other bytes", "MZ the pr0gram"},
        {"shorter", "MZ the"},
        {"longer", written + "!"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        // Each row rewrites the same file, which a hold left over from a refusal would prevent.
        test::write_file(file, c.on_disk);
        win::PathHold hold;
        auto held = hold.hold_file_as_written(file, bytes_of(written));
        ASSERT_FALSE(held) << c.what;
        EXPECT_EQ(held.error().text(), "the staged file is not what was written") << c.what;
        EXPECT_FALSE(hold.holds_anything()) << c.what;
    }
    win::PathHold hold;
    EXPECT_FALSE(hold.hold_file_as_written(root / "missing.exe", bytes_of(written)));
    EXPECT_FALSE(hold.hold_folder(root / "missing"));
}

}  // namespace
}  // namespace zelvar
