// The update lock beside the install folder, and the failure marker for the application.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/win_path.h"
#include "support/test_support.h"
#include "update/failure_marker.h"
#include "update/update_lock.h"
#include "win/file_contents.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Sets the last write time the given number of seconds before now; a negative number puts it in
// the future. The ASSERT macros return from this helper only, so the calling test carries on after
// a failure here.
void age_file(const std::string& path, LONGLONG seconds) {
    win::Handle f(::CreateFileW(win::wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // A FILETIME is a 64-bit count of 100-nanosecond ticks split into two halves, and the union
    // joins them for arithmetic.
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    // One second is 10,000,000 ticks, so 601 seconds takes off 6,010,000,000. For -3600 the cast
    // wraps to a huge unsigned value, and subtracting it wraps again, which adds 36,000,000,000
    // ticks, one hour ahead.
    t.QuadPart -= static_cast<ULONGLONG>(seconds * 10'000'000LL);
    FILETIME when{t.LowPart, t.HighPart};
    // The null arguments leave the creation and access times as they are.
    ASSERT_TRUE(::SetFileTime(f.get(), nullptr, nullptr, &when));
}

DWORD exited_process_id() {
    test::RunningProcess p(path_join(test::test_bin_dir(), "Zelvar.exe"), "--exit-after 0");
    // The stand-in exits at once; its ID then names no live process.
    DWORD pid = p.id();
    // Waits up to 5000 ms for the exit, since the ID is only useful to callers once the process
    // has ended.
    p.wait(5000);
    return pid;
}

TEST(UpdateLockPath, BesideTheInstallFolder) {
    EXPECT_EQ(update_lock_path("C:\\Apps\\Zelvar"), "C:\\Apps\\Zelvar.update-lock");
    EXPECT_EQ(update_lock_path("C:\\Apps\\Zelvar\\"), "C:\\Apps\\Zelvar.update-lock");
    // The last extension is replaced, not added to, while a trailing separator is dropped and a
    // name that merely begins with a dot is kept whole.
    EXPECT_EQ(update_lock_path("C:\\Apps\\Zelvar.v2"), "C:\\Apps\\Zelvar.update-lock");
    EXPECT_EQ(update_lock_path("C:\\Apps\\.zelvar"), "C:\\Apps\\.zelvar.update-lock");
}

class UpdateLockTest : public ::testing::Test {
protected:
    // Must stay declared before the lock path, because members are initialised in declaration
    // order and the path is built from this folder. GoogleTest makes a new fixture object for each
    // test.
    test::ScratchDir dir;
    std::string lock = dir / "Zelvar.update-lock";
};

TEST_F(UpdateLockTest, FreshLockHoldsOurIdAndGoesOnRelease) {
    {
        // The inner scope ends the outcome's life, and destroying the lock it holds is what
        // removes the file checked afterwards.
        auto outcome = acquire_update_lock(lock);
        ASSERT_TRUE(std::holds_alternative<UpdateLock>(outcome));
        EXPECT_EQ(*win::read_whole_file(lock), std::to_string(::GetCurrentProcessId()));
    }
    EXPECT_FALSE(test::path_exists(lock));
}

TEST_F(UpdateLockTest, StalenessTable) {
    test::RunningProcess live(path_join(test::test_bin_dir(), "Zelvar.exe"));
    ASSERT_TRUE(live.started());
    const std::string live_id = std::to_string(live.id());
    const std::string gone_id = std::to_string(exited_process_id());
    // An empty reason means the lock must still be respected.
    struct Case { std::string content; LONGLONG age; std::optional<std::string> reason; };
    // A vanished owner is reported whatever the age, so with both causes present that reason wins.
    // A live owner's lock, or one whose content is no number, goes stale by age alone, with the
    // limit somewhere between 5 and 601 seconds.
    const Case cases[] = {
        {live_id, 5, std::nullopt},
        {" +" + live_id + "\n", 5, std::nullopt},
        {gone_id, 5, "its owner is gone"},
        {live_id, 601, "too old to be live"},
        {gone_id, 601, "its owner is gone"},
        {"not a number", 5, std::nullopt},
        {"not a number", 601, "too old to be live"},
        {"", 601, "too old to be live"},
        {"not a number", -3600, std::nullopt},  // written "in the future"
        {"99999999999", 5, std::nullopt},        // too big for 32 bits: not a number
    };
    for (const auto& c : cases) {
        test::write_file(lock, c.content);
        // Has to follow the write, which would otherwise set the file's time back to now.
        age_file(lock, c.age);
        EXPECT_EQ(stale_lock_reason(lock), c.reason) << "[" << c.content << "] age " << c.age;
    }
}

TEST_F(UpdateLockTest, LiveOwnerMeansBusyAndTheFileStays) {
    test::RunningProcess live(path_join(test::test_bin_dir(), "Zelvar.exe"));
    test::write_file(lock, std::to_string(live.id()));
    test::LogLines log;
    auto outcome = acquire_update_lock(lock);
    EXPECT_TRUE(std::holds_alternative<LockBusy>(outcome));
    EXPECT_EQ(*win::read_whole_file(lock), std::to_string(live.id()));
    // A busy lock is an ordinary outcome, so nothing is logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(UpdateLockTest, StaleLockIsReplacedWithALine) {
    // The file is freshly written, so only the dead owner can make it stale.
    test::write_file(lock, std::to_string(exited_process_id()));
    test::LogLines log;
    {
        auto outcome = acquire_update_lock(lock);
        ASSERT_TRUE(std::holds_alternative<UpdateLock>(outcome));
        EXPECT_EQ(*win::read_whole_file(lock), std::to_string(::GetCurrentProcessId()));
    }
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[installer] removing a stale update lock at " + lock + " (its owner is gone)\n"});
}

TEST_F(UpdateLockTest, UncreatableLockMeansContinueWithout) {
    // The "missing" folder is never created, so the lock file can't be either, and Windows reports
    // error 3, path not found.
    const std::string bad = dir / "missing\\Zelvar.update-lock";
    test::LogLines log;
    auto outcome = acquire_update_lock(bad);
    EXPECT_TRUE(std::holds_alternative<LockUnavailable>(outcome));
    // Asserted rather than expected, because the checks below index the first line.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("[installer] could not create the update lock at " + bad + ": "));
    EXPECT_TRUE(log.lines()[0].ends_with("(os error 3); continuing without it\n")) << log.lines()[0];
}

TEST(FailureMarker, CompactJsonInKeyOrder) {
    // Quotes and the newline are escaped, while the two UTF-8 bytes of the accented letter pass
    // through unchanged. The version is a literal, so these expectations must change along with
    // the version the marker carries.
    EXPECT_EQ(failure_marker_json(1765600000, "Zelvar was \"still\" running\n\xC3\xA9"),
              "{\"at\":1765600000,\"message\":\"Zelvar was \\\"still\\\" running\\n\xC3\xA9\",\"version\":\"0.7.55\"}");
    // A time before the epoch is clamped, so -5 is written as 0.
    EXPECT_EQ(failure_marker_json(-5, "x"), R"({"at":0,"message":"x","version":"0.7.55"})");
}

TEST(FailureMarker, WrittenWithALineAndDeleted) {
    auto path = failure_marker_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with("\\AppData\\Roaming\\zelvar\\.update-failed")) << *path;
    // Clears the marker's whole parent folder, so no earlier marker can satisfy the checks and the
    // write has to succeed without the folder being there beforehand.
    test::remove_tree(*path_parent(*path));
    test::LogLines log;
    write_failure_marker("The updater could not start: boom");
    auto text = win::read_whole_file(*path);
    ASSERT_TRUE(text);
    // The timestamp varies from run to run, so only the text on either side of it is compared.
    EXPECT_TRUE(text->starts_with("{\"at\":"));
    EXPECT_TRUE(text->ends_with(",\"message\":\"The updater could not start: boom\",\"version\":\"0.7.55\"}"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[installer] noted the failure for the app to report: The updater could not start: boom\n"});
    delete_failure_marker();
    EXPECT_FALSE(test::path_exists(*path));
}

}  // namespace
}  // namespace zelvar
