// The shared tree remover (the swap's backup and sweep, the uninstall, per-run temporary
// folders) against read-only entries, which Windows refuses to delete as they are.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/test_support.h"
#include "win/file_system.h"
#include "win/tree_removal.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Builds small folders whose files carry attributes that block deletion, then removes them through
// the whole-tree call and the single-entry call. The removers' results are judged by what is left
// on disk.
void set_attributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesW(win::wide(path).c_str(), attributes)) << path;
}

TEST(TreeRemoval, ReadOnlyFilesAtAnyDepthAreRemoved) {
    struct Case { const char* file; DWORD attributes; };
    const Case cases[] = {
        {"top.txt", FILE_ATTRIBUTE_READONLY},
        {"sub\\inner.txt", FILE_ATTRIBUTE_READONLY},
        {"sub\\deeper\\hidden.dll", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"sub\\deeper\\plain.txt", FILE_ATTRIBUTE_NORMAL},
    };
    test::ScratchDir scratch;
    // The tree sits one level below the scratch folder, so the test can check that the root itself
    // goes as well.
    const std::string root = scratch / "tree";
    test::make_dir(root);
    test::make_dir(root + "\\sub");
    test::make_dir(root + "\\sub\\deeper");
    // The content is written before the attributes are set, since a read-only file could not be
    // opened for writing afterwards.
    for (const auto& c : cases) {
        test::write_file(root + "\\" + c.file, "x");
        set_attributes(root + "\\" + c.file, c.attributes);
    }
    win::remove_tree_no_follow(root);
    EXPECT_FALSE(test::path_exists(root));
}

TEST(TreeRemoval, OneReadOnlyEntryOfAFolderIsRemoved) {
    test::ScratchDir scratch;
    test::write_file(scratch / "kept.txt", "kept");
    test::write_file(scratch / "locked.txt", "x");
    set_attributes(scratch / "locked.txt", FILE_ATTRIBUTE_READONLY);
    // The entry is read after the attribute is set, so it describes the file as read-only when it
    // reaches remove_entry.
    auto entry = win::entry_info(win::wide(scratch / "locked.txt"));
    ASSERT_TRUE(entry);
    win::remove_entry(scratch.path(), *entry);
    EXPECT_EQ(test::names_in(scratch.path()), std::set<std::string>{"kept.txt"});
}

}  // namespace
}  // namespace zelvar
