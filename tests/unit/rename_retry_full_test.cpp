// The 15-second rename retry at its full length, against a real refusal: Wine refuses
// to rename a folder with a sharing violation (32) while a handle to the folder itself
// is open without delete sharing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "install/stage_swap.h"
#include "support/make_zip.h"
#include "support/test_support.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Whatever the caller's environment says, these waits run at their real length.
const bool full_length = [] { return _putenv_s("ZELVAR_TIME_SCALE", "") == 0; }();

using test::hold_folder;

// Each test gets an installed folder holding an old program and a user's settings file. The
// payload contains only Zelvar.exe, so settings.json can be in the new folder only if the swap
// carries it over.
class RenameRetry : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is cleared during static initialisation, before any test runs. If that
        // failed, the waits might be scaled, so the test body is skipped.
        ASSERT_TRUE(full_length);
        test::make_dir(parent_);
        test::make_dir(install_);
        test::write_file(install_ + "\\Zelvar.exe", "old app");
        test::write_file(install_ + "\\settings.json", "user settings");
    }
    std::vector<std::uint8_t> payload() const { return test::make_zip({{"Zelvar.exe", "new app"}}); }

    // Declaration order matters: parent_ is built from scratch_, and install_ from parent_.
    test::ScratchDir scratch_;
    std::string parent_ = scratch_ / "Programs";
    std::string install_ = parent_ + "\\Zelvar";
};

TEST_F(RenameRetry, HeldOpenForTheWholeFifteenSecondsFailsWithTheUserText) {
    win::Handle held = hold_folder(install_);
    ASSERT_TRUE(held);
    auto start = std::chrono::steady_clock::now();
    auto done = stage_and_swap(payload(), install_);
    auto took = std::chrono::steady_clock::now() - start;
    held.reset();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(),
              "Something is holding the Zelvar folder open, so it cannot be replaced. Close Zelvar (check the tray), "
              "close any Explorer window showing " + install_ + ", and try again.");
    // The lower bound proves that the retry ran its full time; the upper one leaves 45 seconds of
    // slack for a slow machine.
    EXPECT_GE(took, std::chrono::seconds(15));
    EXPECT_LT(took, std::chrono::seconds(60));
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(win::wide(parent_ + "\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    do names.push_back(win::narrow(data.cFileName));
    while (::FindNextFileW(find, &data));
    ::FindClose(find);
    // FindFirstFileW promises no order, so the names are sorted before comparing. The list
    // includes "." and "..", and a staging folder left behind would add a fourth name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Zelvar"})) << "staging folder removed";
}

TEST_F(RenameRetry, ReleasedWithinTheRetryTimeInstallsWithoutAMessage) {
    win::Handle held = hold_folder(install_);
    ASSERT_TRUE(held);
    // Lets go after two seconds, well inside the fifteen. The thread uses held by reference; being
    // declared later, it is destroyed and joined first, so held outlives it even when the test
    // ends early.
    std::jthread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        held.reset();
    });
    auto start = std::chrono::steady_clock::now();
    test::LogLines log;
    auto done = stage_and_swap(payload(), install_);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_GE(took, std::chrono::seconds(2));
    // Waiting out a short hold must be silent: a retry that logged a line would fail here.
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
    // Opening the file succeeds only if it exists in the folder now at the install path.
    HANDLE f = ::CreateFileW(win::wide(install_ + "\\settings.json").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE) << "the user's file came along";
    if (f != INVALID_HANDLE_VALUE) ::CloseHandle(f);
}

}  // namespace
}  // namespace zelvar
