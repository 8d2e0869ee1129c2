// Unpacking against the hostile-archive corpus (tests/corpus/make_zip_corpus.py,
// generated at test time and seen here as C:\zt\data\zip-corpus): what lands where,
// what is refused with which message, what is left behind, and that nothing ever
// appears outside the destination.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/win_path.h"
#include "unpack/extract.h"
#include "unpack/extract_walk.h"
#include "support/make_zip.h"
#include "support/test_support.h"
#include "win/known_folders.h"
#include "win/system_error.h"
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
    // One folder under three spellings: the first entry's, however many workers there are.
    {"case_folders.zip", "",
     {"Bin\\", "Bin\\a.dll", "Bin\\b.dll", "Bin\\c.dll", "Bin\\Sub\\", "Bin\\Sub\\d.dll", "Bin\\Sub\\e.dll"}},
    // Names stored in code page 437 beside a Unicode Path field: the stored name counts.
    {"unicode_path.zip", "", {"sons\\", "sons\\D\xC3\xA9" "faut.wav", "caf\xC3\xA9.txt", "plain.txt"}},
    {"unicode_path_stale.zip", "", {"caf\xC3\xA9.txt"}},
    // A device name refuses the archive before anything is written; a link before it ends the
    // walk first; a skipped name is never a device.
    {"device_name.zip", "payload entry lib/nul.txt has a name Windows reserves for a device; refusing to extract", {}},
    {"device_after_link.zip", "payload entry link is a symlink; refusing to extract", {"first.txt"}},
    {"device_name_skipped.zip", "", {"ok.txt"}},
    // A colon past the drive prefix names a file stream: refused before anything is written,
    // also under a name that would be skipped; a link before it ends the walk first.
    {"stream_name.zip", "payload entry Zelvar.exe:Zone.Identifier names a file stream (a colon); refusing to extract", {}},
    {"stream_name_skipped.zip", "payload entry ../a.txt::$DATA names a file stream (a colon); refusing to extract", {}},
    {"stream_after_link.zip", "payload entry link is a symlink; refusing to extract", {"first.txt"}},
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

TEST_F(Extract, NamesWindowsReservesForDevicesAreRefusedBeforeAnythingIsWritten) {
    const char* names[] = {"nul", "NUL.txt", "Aux.tar.gz", "con.", "lpt1 ", "com1 .h", "COM0", "lpt9.dat", "CONIN$",
                           "conout$.log", "LPT\xC2\xB9.txt", "lib/nul.txt", "nul/inside.txt", "a\\PRN\\b.txt", "aux/"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        for (unsigned workers : {1u, 8u}) {
            test::remove_tree(dest());
            test::make_dir(dest());
            auto done = extract_payload(test::make_zip({{"first.txt", "1"}, {name, "device"}, {"last.txt", "2"}}), dest(), workers);
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text(),
                      "payload entry " + std::string(name) + " has a name Windows reserves for a device; refusing to extract");
            EXPECT_EQ(tree(dest()), Tree{}) << show(tree(dest()));
        }
    }
    // Names that only begin like one are ordinary.
    ASSERT_TRUE(extract_payload(test::make_zip({{"console.txt", "1"}, {"nul2", "2"}, {"com10.h", "3"}, {"lpt", "4"}}), dest()));
    EXPECT_EQ(tree(dest()), (Tree{"console.txt", "nul2", "com10.h", "lpt"}));
}

TEST_F(Extract, NamesOfFileStreamsAreRefusedBeforeAnythingIsWritten) {
    const char* names[] = {"lib/a.txt:evil", "lib/a.txt::$DATA", "Zelvar.exe:Zone.Identifier", "lib:x/b.txt",
                           "lib\\ads:/", "1:evil", "C:lib/a.txt:evil", "C:\\a.txt::$DATA", "../a.txt:evil"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        for (unsigned workers : {1u, 8u}) {
            test::remove_tree(dest());
            test::make_dir(dest());
            auto done = extract_payload(
                test::make_zip({{"first.txt", "1"}, {"lib/a.txt", "main"}, {name, "stream"}, {"last.txt", "2"}}), dest(),
                workers);
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().text(),
                      "payload entry " + std::string(name) + " names a file stream (a colon); refusing to extract");
            EXPECT_EQ(tree(dest()), Tree{}) << show(tree(dest()));
        }
    }
    // The colon of a drive prefix is no stream: such names are skipped, as ever.
    ASSERT_TRUE(extract_payload(
        test::make_zip({{"ok.txt", "1"}, {"C:evil.dll", "2"}, {"C:\\evil.dll", "3"}, {"C:/evil.dll", "4"}}), dest()));
    EXPECT_EQ(tree(dest()), Tree{"ok.txt"});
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

// A volume that keeps no data: folders and file sizes by path, names compared without
// regard to ASCII letter case as Windows compares them, and the bytes on it counted at every
// moment. It may hold less than its free space says (as when another program fills the disk).
class CountingVolume final : public ExtractTarget {
public:
    CountingVolume(std::string root, std::uint64_t capacity, std::uint64_t said_free)
        : root_(std::move(root)), capacity_(capacity), said_free_(said_free) {}

    Status make_folders(const std::string& path) override {
        std::lock_guard lock(mutex_);
        std::string key, spelled;
        for (const auto& part : parts_below_root(path)) {
            key += "\\" + lower(part);
            if (files_.contains(key)) return fail(win::os_error(ERROR_ALREADY_EXISTS));
            spelled = folders_.try_emplace(key, spelled + "\\" + part).first->second;
        }
        return {};
    }

    Result<std::unique_ptr<ExtractFile>> create_file(const std::string& path) override {
        std::lock_guard lock(mutex_);
        auto parts = parts_below_root(path);
        std::string parent_key;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent_key += "\\" + lower(parts[i]);
        if (!parent_key.empty() && !folders_.contains(parent_key)) return fail(win::os_error(ERROR_PATH_NOT_FOUND));
        const std::string key = parent_key + "\\" + lower(parts.back());
        if (folders_.contains(key)) return fail(win::os_error(ERROR_ACCESS_DENIED));
        const std::string spelled = (parent_key.empty() ? "" : folders_[parent_key]) + "\\" + parts.back();
        auto [file, created] = files_.try_emplace(key, spelled, 0);
        on_disk_ -= file->second.second;  // replaced: emptied first
        file->second.second = 0;
        return std::make_unique<CountedFile>(*this, key);
    }

    void remove_file(const std::string& path) override {
        std::lock_guard lock(mutex_);
        std::string key;
        for (const auto& part : parts_below_root(path)) key += "\\" + lower(part);
        erase_file(key);
    }

    void remove_empty_folder(const std::string& path) override {
        std::lock_guard lock(mutex_);
        std::string key;
        for (const auto& part : parts_below_root(path)) key += "\\" + lower(part);
        auto inside = [&](const auto& entries) {
            auto next = entries.upper_bound(key);
            return next != entries.end() && next->first.starts_with(key + "\\");
        };
        if (!inside(folders_) && !inside(files_)) folders_.erase(key);
    }

    std::optional<std::uint64_t> free_bytes(const std::string&) override { return said_free_; }

    Tree tree() const {
        std::lock_guard lock(mutex_);
        Tree out;
        for (const auto& [key, spelled] : folders_) out.insert(spelled.substr(1) + "\\");
        for (const auto& [key, file] : files_) out.insert(file.first.substr(1));
        return out;
    }
    std::uint64_t most_on_disk() const {
        std::lock_guard lock(mutex_);
        return most_on_disk_;
    }

private:
    class CountedFile final : public ExtractFile {
    public:
        CountedFile(CountingVolume& volume, std::string key) : volume_(volume), key_(std::move(key)) {}
        ~CountedFile() override {
            std::lock_guard lock(volume_.mutex_);
            if (delete_) volume_.erase_file(key_);
        }
        Status write(const char*, std::size_t size) override {
            std::lock_guard lock(volume_.mutex_);
            if (volume_.on_disk_ + size > volume_.capacity_) return fail(win::os_error(ERROR_DISK_FULL));
            volume_.files_.at(key_).second += size;
            volume_.on_disk_ += size;
            volume_.most_on_disk_ = std::max(volume_.most_on_disk_, volume_.on_disk_);
            return {};
        }
        void delete_on_close() override { delete_ = true; }

    private:
        CountingVolume& volume_;
        std::string key_;
        bool delete_ = false;
    };

    static std::string lower(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    // The components below the root, "." and ".." folded as the system folds them.
    std::vector<std::string> parts_below_root(const std::string& path) const {
        std::vector<std::string> parts;
        if (!path.starts_with(root_)) throw std::runtime_error("outside the volume's root: " + path);
        std::string_view rest = std::string_view(path).substr(root_.size());
        for (std::size_t i = 0; i < rest.size();) {
            std::size_t end = rest.find_first_of("\\/", i);
            if (end == std::string_view::npos) end = rest.size();
            std::string part(rest.substr(i, end - i));
            if (part == "..") {
                if (parts.empty()) throw std::runtime_error("above the volume's root: " + path);
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            i = end + 1;
        }
        return parts;
    }
    void erase_file(const std::string& key) {
        if (auto file = files_.find(key); file != files_.end()) {
            on_disk_ -= file->second.second;
            files_.erase(file);
        }
    }

    const std::string root_;
    const std::uint64_t capacity_, said_free_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> folders_;                             // key: lower-cased path
    std::map<std::string, std::pair<std::string, std::uint64_t>> files_;   // spelled path, size
    std::uint64_t on_disk_ = 0, most_on_disk_ = 0;
};

constexpr std::uint64_t MIB = 1 << 20;
constexpr std::uint64_t NO_LIMIT = UINT64_MAX;

// The walk's result, tree and bytes on disk with one worker and with sixteen: the same error
// and tree, and never more than MAX_TOTAL_BYTES plus one file on disk at once.
TEST(UnpackBounds, OneWorkerOrSixteenWriteTheSameWithinTheLimits) {
    const std::string root = "C:\\Users\\Zelvar\\AppData\\Local\\Zelvar.new-7";
    const std::string total_error = "payload decompressed total exceeded MAX_TOTAL_BYTES (1073741824 bytes); aborting";
    const std::string disk_full = "copy zip entry to disk: " + win::os_error(ERROR_DISK_FULL).text();
    auto numbered = [](const char* format, int from, int to) {
        Tree t;
        char name[32];
        for (int i = from; i <= to; ++i) t.insert((std::snprintf(name, sizeof name, format, i), name));
        return t;
    };
    struct Row {
        const char* archive;
        std::string error;  // "{dest}" for the destination
        Tree tree;
        std::uint64_t most_with_one;  // the walk's own most bytes on disk
        std::uint64_t capacity = NO_LIMIT, said_free = NO_LIMIT;
    };
    Tree longer = numbered("f%02d.bin", 1, 14);
    longer.insert({"a.bin", "liar.bin"});
    const Row rows[] = {
        {"case_folders.zip", "",
         {"Bin\\", "Bin\\a.dll", "Bin\\b.dll", "Bin\\c.dll", "Bin\\Sub\\", "Bin\\Sub\\d.dll", "Bin\\Sub\\e.dll"}, 5},
        {"sixteen_400.zip", total_error, numbered("e%02d.bin", 1, 3), 3 * MAX_FILE_BYTES},
        {"over_limit_first.zip", "payload entry {dest}\\bomb.bin exceeds MAX_FILE_BYTES (419430400 bytes); refusing to extract",
         {}, MAX_FILE_BYTES + 1},
        {"crc_past_limit.zip", total_error, numbered("p%d.bin", 1, 3), 3 * MAX_FILE_BYTES},
        {"longer_than_declared.zip", "", longer, 23 * MIB},
        // The disk runs short: below what the walk needs, and below what its free space said.
        {"sixteen_400.zip", disk_full, numbered("e%02d.bin", 1, 3), 1024 * MIB, 1024 * MIB, 1024 * MIB},
        {"fifteen_60.zip", disk_full, numbered("h%02d.bin", 1, 9), 500 * MIB, 500 * MIB, NO_LIMIT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.archive);
        const auto payload = read_all(corpus_file(row.archive));
        for (unsigned workers : {1u, 16u}) {
            SCOPED_TRACE(std::to_string(workers) + " worker(s)");
            CountingVolume volume(root, row.capacity, row.said_free);
            auto done = unpack_archive(payload, root, volume, workers);
            EXPECT_EQ(done ? "" : done.error().text(), with_dest(row.error, root));
            EXPECT_EQ(volume.tree(), row.tree) << show(volume.tree());
            EXPECT_LE(volume.most_on_disk(), MAX_TOTAL_BYTES + MAX_FILE_BYTES + 1);
            if (workers == 1) {
                EXPECT_EQ(volume.most_on_disk(), row.most_with_one);
            }
            std::printf("%s, %u worker(s): at most %llu bytes on disk\n", row.archive, workers,
                        static_cast<unsigned long long>(volume.most_on_disk()));
        }
    }
}

}  // namespace
}  // namespace zelvar
