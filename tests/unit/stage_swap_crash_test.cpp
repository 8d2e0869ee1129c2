// Crash safety: a setup run ended at each step of the swap (as by a power cut or a
// kill) followed by a normal run leaves a complete install, no staging or backup
// folders, and the old install's own top-level files. The runs are separate
// processes (stage_swap_child.exe), ended through ZELVAR_KILL_AT_STEP.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "core/win_path.h"
#include "install/stage_swap.h"
#include "support/make_zip.h"
#include "support/test_support.h"
#include "win/file_system.h"
#include "win/process_launch.h"
#include "win/unicode.h"

// The seams these tests drive exist in dev builds only.
#ifdef ZELVAR_DEV_BUILD

namespace zelvar {
namespace {

using Names = std::set<std::string>;

std::string read_text(const std::string& path) { return test::read_text(path, "<missing>"); }
using test::names_in;

// Runs the child once; its exit code.
DWORD run_child(const std::string& payload, const std::string& install, const wchar_t* kill_at) {
    ::SetEnvironmentVariableW(L"ZELVAR_KILL_AT_STEP", kill_at);
    auto child = win::start_process(win::wide(path_join(test::test_bin_dir(), "stage_swap_child.exe")),
                                    {win::wide(payload), win::wide(install)});
    ::SetEnvironmentVariableW(L"ZELVAR_KILL_AT_STEP", nullptr);
    if (!child) return 1000;
    auto code = win::wait_for_exit(child->get(), 60000);
    return code && *code ? **code : 1001;
}

void make_old_install(const std::string& dir) {
    test::make_dir(dir);
    test::write_file(dir + "\\Zelvar.exe", "old app");
    test::write_file(dir + "\\settings.json", "user settings");
    test::write_file(dir + "\\Zelvar-Uninstall.exe", "uninstaller");
    test::make_dir(dir + "\\logs");
    test::write_file(dir + "\\logs\\app.log", "log");
}

struct Case {
    const wchar_t* step;
    bool had_install;
};

const Case CASES[] = {
    {L"swept", true},
    {L"staging-created", true},
    {L"unpacked", true},
    {L"preserved", true},
    {L"processes-ended", true},
    {L"install-moved-to-backup", true},  // the install folder is missing until the next run
    {L"staging-moved-into-place", true},
    {L"backup-removed", true},
    {L"swept", false},
    {L"staging-created", false},
    {L"unpacked", false},
    {L"staging-moved-into-place", false},
};

TEST(CrashSafety, EndedAtEachStepThenRunAgain) {
    test::ScratchDir scratch;
    std::string payload = scratch / "payload.zip";
    auto bytes = test::make_zip({{"Zelvar.exe", "new app"}, {"resources/app/package.json", "{\"version\":\"2.0.0\"}"}});
    test::write_file(payload, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    for (const auto& c : CASES) {
        std::string label = win::narrow(c.step) + (c.had_install ? " (update)" : " (first install)");
        SCOPED_TRACE(label);
        std::string parent = scratch / "Programs";
        std::string install = parent + "\\Zelvar";
        test::remove_tree(parent);
        test::make_dir(parent);
        if (c.had_install) make_old_install(install);

        ASSERT_EQ(run_child(payload, install, c.step), KILLED_AT_STEP_EXIT_CODE) << "the step was reached";
        ASSERT_EQ(run_child(payload, install, nullptr), 0u);

        EXPECT_EQ(names_in(parent), Names{"Zelvar"}) << "no staging or backup folder left";
        EXPECT_EQ(read_text(install + "\\Zelvar.exe"), "new app");
        EXPECT_EQ(read_text(install + "\\resources\\app\\package.json"), "{\"version\":\"2.0.0\"}");
        if (c.had_install) {
            EXPECT_EQ(read_text(install + "\\settings.json"), "user settings");
            EXPECT_EQ(read_text(install + "\\Zelvar-Uninstall.exe"), "uninstaller");
            EXPECT_EQ(read_text(install + "\\logs\\app.log"), "log");
        }
    }
}

}  // namespace
}  // namespace zelvar

#endif  // ZELVAR_DEV_BUILD
