// Files deleted so that their names are free at once, even while another program (a virus
// scanner) still holds them open: the unpack takes back files this way.
#include <gtest/gtest.h>

#include <windows.h>

#include "core/win_path.h"
#include "support/test_support.h"
#include "win/file_system.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

win::Handle open_as_scanner(const std::string& path) {
    return win::Handle(::CreateFileW(win::wide(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
}

// On Windows 10 and later the POSIX form unlinks the name at once; a volume without it (and
// Wine, which answers ERROR_INVALID_PARAMETER for it) takes the legacy delete-on-close. Either
// way the file goes once the last holder lets go, and never before the caller has let go of it.
TEST(FileDeletion, ATakenBackFileGoesOnceTheScannerLetsGo) {
    test::ScratchDir dir;
    struct Case { const char* name; bool through_handle; };
    for (const Case& c : {Case{"by-path.dll", false}, Case{"by-handle.dll", true}}) {
        const std::string path = path_join(dir.path(), c.name);
        test::write_file(path, "first");
        win::Handle scanner = open_as_scanner(path);
        ASSERT_TRUE(scanner) << c.name;
        if (c.through_handle) {
            win::Handle writer(::CreateFileW(win::wide(path).c_str(), GENERIC_WRITE | DELETE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                             0, nullptr));
            ASSERT_TRUE(writer);
            EXPECT_TRUE(win::mark_for_deletion(writer.get())) << c.name;
        } else {
            EXPECT_TRUE(win::delete_file_now(win::wide(path))) << c.name;
        }
        scanner.reset();
        EXPECT_FALSE(test::path_exists(path)) << c.name;
    }
}

TEST(FileDeletion, AMissingFileIsAnError) {
    test::ScratchDir dir;
    auto deleted = win::delete_file_now(win::wide(path_join(dir.path(), "absent.txt")));
    ASSERT_FALSE(deleted);
    EXPECT_NE(deleted.error().text().find("(os error 2)"), std::string::npos) << deleted.error().text();
}

}  // namespace
}  // namespace zelvar
