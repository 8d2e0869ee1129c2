// Per-run temporary folders: where and how they are named, the failure text, and removal.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <optional>
#include <regex>

#include "win/run_temp_dir.h"
#include "core/win_path.h"
#include "support/test_support.h"
#include "win/handles.h"
#include "win/security.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

using test::ScratchDir;

// Points the process's temporary folder (TMP and TEMP) elsewhere while it lives.
class TempFolderAt {
public:
    explicit TempFolderAt(const std::string& dir) : tmp_(L"TMP", dir), temp_(L"TEMP", dir) {}

private:
    test::ScopedEnv tmp_;
    test::ScopedEnv temp_;
};

std::uint64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_directory(const std::string& path) {
    DWORD attrs = ::GetFileAttributesW(win::wide(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(RunTempDir, NamedAfterPrefixProcessAndTime) {
    ScratchDir scratch;
    TempFolderAt temp(scratch.path());
    const std::string pid = std::to_string(::GetCurrentProcessId());

    std::uint64_t before = now_ns();
    auto first = make_run_temp_dir("zelvar-webview2");
    auto second = make_run_temp_dir("zelvar-setup");
    std::uint64_t after = now_ns();
    ASSERT_TRUE(first) << first.error().text();
    ASSERT_TRUE(second) << second.error().text();

    std::smatch m;
    ASSERT_TRUE(std::regex_match(*first, m, std::regex(R"((.*)\\zelvar-webview2-(\d+)-(\d+))"))) << *first;
    EXPECT_EQ(m[1].str(), scratch.path());  // directly in the temporary folder
    EXPECT_EQ(m[2].str(), pid);
    std::uint64_t stamp = std::stoull(m[3].str());
    // Nanoseconds since 1970, not 100 ns ticks or seconds: within the call's time window.
    EXPECT_GE(stamp + 1'000'000, before);
    EXPECT_LE(stamp, after + 1'000'000);

    EXPECT_TRUE(std::regex_match(*second, std::regex(R"(.*\\zelvar-setup-)" + pid + R"(-\d+)"))) << *second;
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(is_directory(*first));
    EXPECT_TRUE(is_directory(*second));
}

TEST(RunTempDir, MissingTemporaryFolderIsNotCreated) {
    ScratchDir scratch;
    // Not recursive: neither the temporary folder nor its parent is made.
    const std::string missing = scratch / "gone\\deeper";
    TempFolderAt temp(missing);
    auto dir = make_run_temp_dir("zelvar-webview2");
    ASSERT_FALSE(dir);
    const std::string text = dir.error().text();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(Could not create per-run temp dir (.*\\zelvar-webview2-\d+-\d+): (.*))")))
        << text;
    EXPECT_EQ(path_parent(m[1].str()).value_or(""), missing);
    EXPECT_EQ(m[2].str(), win::os_error(ERROR_PATH_NOT_FOUND).text());
    EXPECT_FALSE(test::path_exists(scratch / "gone"));
}

TEST(RunTempDir, RemovesEverythingInside) {
    ScratchDir scratch;
    TempFolderAt temp(scratch.path());
    auto dir = make_run_temp_dir("zelvar-setup");
    ASSERT_TRUE(dir) << dir.error().text();
    test::make_dir(path_join(*dir, "sub"));
    test::make_dir(path_join(*dir, "sub\\deeper"));
    test::write_file(path_join(*dir, "Setup.exe"), "MZ");
    test::write_file(path_join(*dir, "sub\\deeper\\log.txt"), "x");
    test::write_file(path_join(*dir, "sub\\locked.dat"), "x");
    ASSERT_TRUE(::SetFileAttributesW(win::wide(path_join(*dir, "sub\\locked.dat")).c_str(), FILE_ATTRIBUTE_READONLY));

    remove_run_temp_dir(*dir);
    EXPECT_FALSE(test::path_exists(*dir));
    EXPECT_TRUE(is_directory(scratch.path()));

    remove_run_temp_dir(*dir);  // already gone: nothing happens
    remove_run_temp_dir(scratch / "never-made");
    EXPECT_TRUE(is_directory(scratch.path()));
}

std::string sddl_of(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION what) {
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, what, &text, nullptr)) return "";
    win::LocalMemory owner(text);
    return win::narrow(text);
}

// The elevated copy's per-run folders are the Administrators': owned by the group and open
// to it and LocalSystem alone, nothing inherited from the user's temporary folder. Wine keeps
// neither the owner nor the access list it is given (it reads them back from mode bits), so
// the descriptor is checked as the code builds it.
TEST(RunTempDir, ElevatedFoldersAreOnlyTheAdministrators) {
    ScratchDir scratch;
    TempFolderAt temp(scratch.path());
    struct Case {
        const char* elevation;
        std::optional<std::string> sddl;
    };
    const Case cases[] = {
        {"default", std::nullopt},
        {"limited", std::nullopt},
        {"full", "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elevation);
        test::ScopedEnv elevation(L"ZELVAR_ELEVATION_TYPE", c.elevation);
        EXPECT_EQ(run_temp_dir_sddl(), c.sddl);
        if (c.sddl) {
            auto sd = win::descriptor_from_sddl(*c.sddl);
            ASSERT_TRUE(sd) << sd.error().text();
            EXPECT_EQ(sddl_of(sd->get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION), *c.sddl);
        }
        auto dir = make_run_temp_dir("zelvar-setup");
        ASSERT_TRUE(dir) << dir.error().text();
        test::write_file(path_join(*dir, "Setup.exe"), "MZ");  // this process can still stage in it
        remove_run_temp_dir(*dir);
        EXPECT_FALSE(test::path_exists(*dir));
    }
}

TEST(RunTempDir, LeavesAFileAlone) {
    ScratchDir scratch;
    test::write_file(scratch / "not-a-folder", "keep");
    remove_run_temp_dir(scratch / "not-a-folder");
    EXPECT_TRUE(test::path_exists(scratch / "not-a-folder"));
}

}  // namespace
}  // namespace zelvar
