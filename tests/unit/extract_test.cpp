// Unpacking against the hostile-archive corpus (tests/corpus/make_zip_corpus.py,
// generated at test time and seen here as C:\zt\data\zip-corpus): what lands where,
// what is refused with which message, what is left behind, and that nothing ever
// appears outside the destination.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/win_path.h"
#include "install/extract.h"
#include "support/make_zip.h"
#include "support/test_support.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

using test::ScratchDir;
using Tree = std::set<std::string>;

std::string corpus_file(std::string_view name) {
    return path_join(*path_parent(test::test_bin_dir()), "data\\zip-corpus\\" + std::string(name));
}

std::vector<std::uint8_t> read_all(const std::string& path) {
    HANDLE f = ::CreateFileW(win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
    LARGE_INTEGER size{};
    ::GetFileSizeEx(f, &size);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty()) ::ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(f);
    if (got != bytes.size()) throw std::runtime_error("short read " + path);
    return bytes;
}

std::string contents(const std::string& path) {
    auto bytes = read_all(path);
    return std::string(bytes.begin(), bytes.end());
}

std::uint64_t file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(win::wide(path).c_str(), GetFileExInfoStandard, &info)) return UINT64_MAX;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Every path below root, relative, folders ending in "\".
void collect(const std::string& root, const std::string& rel, Tree& out) {
    WIN32_FIND_DATAW data;
    std::string dir = rel.empty() ? root : path_join(root, rel);
    HANDLE find = ::FindFirstFileW(win::wide(dir + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = win::narrow(data.cFileName);
        if (name == "." || name == "..") continue;
        std::string child = rel.empty() ? name : rel + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.insert(child + "\\");
            collect(root, child, out);
        } else {
            out.insert(child);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

Tree tree(const std::string& root) {
    Tree out;
    collect(root, "", out);
    return out;
}

std::string show(const Tree& t) {
    std::string s;
    for (const auto& p : t) s += "  " + p + "\n";
    return s;
}

// Anything named evil* at the top of the drive or beside the scratch folders.
std::vector<std::string> escaped_files() {
    std::vector<std::string> found;
    for (std::string dir : {std::string("C:\\"), win::narrow(*win::temp_folder())}) {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW(win::wide(path_join(dir, "*evil*")).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do found.push_back(path_join(dir, win::narrow(data.cFileName)));
        while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    return found;
}

// Each archive is unpacked into scratch\dest; the scratch folder must hold nothing else afterwards.
class Extract : public ::testing::Test {
protected:
    std::string dest() const { return scratch_ / "dest"; }
    void SetUp() override { test::make_dir(dest()); }
    void TearDown() override {
        Tree around = tree(scratch_.path());
        for (const auto& p : around) EXPECT_TRUE(p.starts_with("dest\\")) << "outside the destination: " << p;
        EXPECT_EQ(escaped_files(), std::vector<std::string>{});
    }
    Status run(std::string_view archive, unsigned workers = 0) {
        return extract_payload(read_all(corpus_file(archive)), dest(), workers);
    }

    ScratchDir scratch_;
};

struct Case {
    const char* archive;
    const char* error;  // "" for success; "{dest}" stands for the destination folder
    Tree tree;
};

std::string with_dest(std::string text, const std::string& dest) {
    for (std::size_t at; (at = text.find("{dest}")) != std::string::npos;) text.replace(at, 6, dest);
    return text;
}

const Case CASES[] = {
    {"names.zip", "",
     {"ok.txt", "b.txt", "c.txt", "bin\\", "lib\\", "lib\\tool.exe", "deep\\", "deep\\er\\", "deep\\er\\file.txt",
      "dup.txt", "Bj\xC3\xB6rn\\", "Bj\xC3\xB6rn\\\xC3\xA9t\xC3\xA9.txt", "caf\xC3\xA9.txt", "stored.txt"}},
    {"symlink.zip", "payload entry link is a symlink; refusing to extract", {"first.txt"}},
    {"symlink_skipped_name.zip", "payload entry ../outside-link is a symlink; refusing to extract", {"ok.txt"}},
    {"symlink_folder_entry.zip", "payload entry linkdir/ is a symlink; refusing to extract", {}},
    {"link_bits_not_unix.zip", "", {"plain.txt"}},
    {"entries_10001.zip", "payload archive has 10001 entries, exceeds MAX_ENTRIES (10000); refusing to extract", {}},
    {"encrypted.zip", "read zip entry: unsupported Zip archive: Password required to decrypt file", {"ok.txt"}},
    {"method_bzip2.zip", "read zip entry: unsupported Zip archive: Compression method not supported", {"ok.txt"}},
    {"method_implode.zip", "read zip entry: unsupported Zip archive: Compression method not supported", {}},
    {"bad_crc.zip", "copy zip entry to disk: Invalid checksum", {"good.txt", "bad.txt"}},
    {"bad_crc_stored.zip", "copy zip entry to disk: Invalid checksum", {"bad.txt"}},
    {"zip64.zip", "", {"a64.txt", "sub\\", "sub\\b64.txt"}},
    {"empty.zip", "parse zip archive: invalid Zip archive: Could not find EOCD", {}},
    {"not_a_zip.zip", "parse zip archive: invalid Zip archive: Could not find EOCD", {}},
    {"no_entries.zip", "", {}},
    // The reader's description alone, without where it found the fault.
    {"directory_overlaps_end.zip", "parse zip archive: invalid Zip archive: Zip archive inconsistent", {}},
    // Starts like an archive, but its end is cut off.
    {"truncated.zip", "parse zip archive: invalid Zip archive: Could not find EOCD", {}},
    // Two faults: the earlier entry's is reported even when the later one shows first, and
    // nothing of the entries after it stays behind.
    {"two_faults.zip", "copy zip entry to disk: Invalid checksum", {"a.txt", "slow_bad_crc.bin"}},
    {"two_faults_swapped.zip", "copy zip entry to disk: Zlib error: data error", {"a.txt", "quick_bad.bin"}},
    {"fault_before_link.zip", "copy zip entry to disk: Invalid checksum", {"a.txt", "slow_bad_crc.bin"}},
};

TEST_F(Extract, CorpusCases) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.archive);
        test::remove_tree(dest());
        test::make_dir(dest());
        auto done = run(c.archive);
        if (*c.error) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text(), with_dest(c.error, dest()));
        } else {
            EXPECT_TRUE(done) << done.error().text();
        }
        EXPECT_EQ(tree(dest()), c.tree) << show(tree(dest()));
    }
}

// Many workers write what one worker, entry after entry, writes, and fail as it fails.
TEST_F(Extract, AnyNumberOfWorkersGivesTheTreeAndErrorOfOne) {
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.archive);
        std::string one_error;
        Tree one_tree;
        for (unsigned workers : {1u, 3u, 8u}) {
            test::remove_tree(dest());
            test::make_dir(dest());
            auto done = run(c.archive, workers);
            std::string error = done ? "" : done.error().text();
            if (workers == 1) {
                one_error = error;
                one_tree = tree(dest());
                continue;
            }
            EXPECT_EQ(error, one_error) << workers << " workers";
            EXPECT_EQ(tree(dest()), one_tree) << workers << " workers";
        }
    }
}

TEST_F(Extract, NamesLandAsWritten) {
    ASSERT_TRUE(run("names.zip"));
    EXPECT_EQ(contents(dest() + "\\b.txt"), "b");  // a/../b.txt never climbs above the top
    EXPECT_EQ(contents(dest() + "\\dup.txt"), "second");  // the later of two equal names wins
    EXPECT_EQ(contents(dest() + "\\lib\\tool.exe"), "tool");
    EXPECT_EQ(contents(dest() + "\\Bj\xC3\xB6rn\\\xC3\xA9t\xC3\xA9.txt"), "utf8");
    EXPECT_EQ(contents(dest() + "\\caf\xC3\xA9.txt"), "cp437");  // no UTF-8 flag: code page 437
    EXPECT_EQ(contents(dest() + "\\stored.txt"), "stored");
}

TEST_F(Extract, EqualNamesResolveToTheLaterEntry) {
    ASSERT_TRUE(run("duplicates.zip"));
    EXPECT_EQ(contents(dest() + "\\dup.bin"), "later");  // DUP.BIN, after an 8 MiB dup.bin
    EXPECT_EQ(contents(dest() + "\\sub\\x.txt"), "second");
    EXPECT_EQ(contents(dest() + "\\f099.txt"), "file 99");
    EXPECT_EQ(tree(dest()).size(), 100u + 3u);
}

// Thousands of small files in nested folders, with a few that span many copy buffers.
TEST_F(Extract, ATreeOfManySmallFilesComesOutByteEqual) {
    test::ZipFiles files;
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 3000; ++i) {
        std::size_t size = i % 500 == 7 ? (3u << 20) + i : next() % 20000;
        std::string data(size, '\0');
        for (auto& c : data) c = static_cast<char>(next() >> 24 & (i % 3 ? 0xFF : 0x0F));  // some compress well
        files.emplace_back("d" + std::to_string(i % 40) + "/e" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin",
                           std::move(data));
    }
    ASSERT_TRUE(extract_payload(test::make_zip(files), dest()));
    Tree want;
    for (const auto& [name, data] : files) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '/', '\\');
        want.insert(path);
        want.insert(path.substr(0, path.find('\\')) + "\\");
        want.insert(path.substr(0, path.rfind('\\')) + "\\");
    }
    ASSERT_EQ(tree(dest()), want);
    std::size_t different = 0;
    for (const auto& [name, data] : files) different += contents(dest() + "\\" + name) != data;
    EXPECT_EQ(different, 0u);
}

TEST_F(Extract, Zip64RecordsAreRead) {
    ASSERT_TRUE(run("zip64.zip"));
    std::string a;
    for (int i = 0; i < 100; ++i) a += "zip64 a";
    EXPECT_EQ(contents(dest() + "\\a64.txt"), a);
    EXPECT_EQ(contents(dest() + "\\sub\\b64.txt"), "zip64 b");
}

TEST_F(Extract, NamesWindowsTreatsSpeciallyStayInside) {
    // Whether these unpack or fail is the file system's business; they must not escape
    // (TearDown looks around the destination and at the top of the drive).
    auto done = run("odd_names.zip");
    if (!done) {
        EXPECT_NE(done.error().text(), "") << "an error, but with no text";
    }
}

TEST_F(Extract, DeclaredSizeIsNotTrusted) {
    // The entry claims 10 bytes and holds 1 MiB with a matching CRC: the data decides,
    // bounded by the copy, not by the claim.
    ASSERT_TRUE(run("size_lie_small.zip"));
    EXPECT_EQ(file_size(dest() + "\\liar.bin"), 1u << 20);
}

TEST_F(Extract, DeclaredSizeThatLiesALotIsStoppedAtTheFileLimit) {
    auto done = run("size_lie_big.zip");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(),
              "payload entry " + dest() + "\\bomb.bin exceeds MAX_FILE_BYTES (419430400 bytes); refusing to extract");
    EXPECT_EQ(tree(dest()), Tree{});  // the oversized file is deleted
}

TEST_F(Extract, ExactlyMaxEntriesIsAccepted) {
    ASSERT_TRUE(run("entries_10000.zip"));
    Tree t = tree(dest());
    EXPECT_EQ(t.size(), 10000u + 100u);  // 10,000 files in 100 folders
    EXPECT_TRUE(t.contains("d099\\f09999"));
}

TEST_F(Extract, FileOfExactlyMaxFileBytesIsWritten) {
    ASSERT_TRUE(run("file_exact_limit.zip"));
    EXPECT_EQ(file_size(dest() + "\\big.bin"), MAX_FILE_BYTES);
    EXPECT_EQ(contents(dest() + "\\after.txt"), "after");
}

TEST_F(Extract, OneByteOverMaxFileBytesIsDeletedAndFails) {
    auto done = run("file_over_limit.zip");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(),
              "payload entry " + dest() + "\\big.bin exceeds MAX_FILE_BYTES (419430400 bytes); refusing to extract");
    EXPECT_EQ(tree(dest()), Tree{"before.txt"});
}

TEST_F(Extract, TotalPastMaxTotalBytesKeepsTheFileThatCrossedIt) {
    auto done = run("total_over_limit.zip");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), "payload decompressed total exceeded MAX_TOTAL_BYTES (1073741824 bytes); aborting");
    EXPECT_EQ(tree(dest()), (Tree{"p1.bin", "p2.bin", "p3.bin"}));
    EXPECT_EQ(file_size(dest() + "\\p3.bin"), MAX_FILE_BYTES);
}

TEST_F(Extract, ParentThatIsAFileFailsWithMkdir) {
    test::write_file(dest() + "\\lib", "a file where a folder should be");
    auto done = run("names.zip");
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text().starts_with("mkdir -p " + dest() + "\\lib: ")) << done.error().text();
    EXPECT_TRUE(done.error().text().ends_with(")")) << done.error().text();
}

TEST_F(Extract, TargetThatCannotBeCreatedFailsWithCreate) {
    // ok.txt held open without sharing: the entry of that name cannot replace it.
    test::write_file(dest() + "\\ok.txt", "held");
    HANDLE held = ::CreateFileW(win::wide(dest() + "\\ok.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto done = run("names.zip");
    ::CloseHandle(held);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text().substr(0, done.error().text().find(": ")), "create " + dest() + "\\ok.txt");
    EXPECT_TRUE(done.error().text().ends_with("(os error 32)")) << done.error().text();
}

}  // namespace
}  // namespace zelvar
