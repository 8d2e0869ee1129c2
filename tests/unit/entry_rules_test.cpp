// The host-independent rules behind unpacking and process matching: entry names,
// link modes, the stored-name walk, and Unicode lower-casing.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lowercase.h"
#include "core/win_path.h"
#include "core/zip_entry_name.h"
#include "unpack/zip_reader.h"

namespace zelvar {
namespace {

TEST(SafeRelativePath, Table) {
    struct Case { std::string name; bool safe; };
    const Case cases[] = {
        {"Zelvar.exe", true},
        {"resources/app/package.json", true},
        {"resources\\app\\package.json", true},
        {"a/../b.txt", true},           // back to depth 0, never below
        {"./c.txt", true},
        {"a/./b/../../c", true},
        {"bin/", true},
        {"a//b", true},
        {"..", false},
        {"../evil.dll", false},
        {"..\\evil.dll", false},
        {"a/../../evil.dll", false},    // climbs in the middle
        {"./../evil.dll", false},
        {"a/b/../c/../../../evil.dll", false},
        {"C:\\evil.dll", false},
        {"C:/evil.dll", false},
        {"c:evil.dll", false},         // drive-relative still names a drive
        {"\\evil.dll", false},
        {"/evil.dll", false},
        {"\\\\server\\share\\evil.dll", false},
        {"//server/share/evil.dll", false},
        {"\\\\?\\C:\\evil.dll", false},
        {std::string("evil.dll\0.txt", 13), false},
        {std::string("\0", 1), false},
        {"...", true},                  // an ordinary name as far as the rule goes
        {"1:evil", true},               // not a drive letter (the stream rule refuses it)
    };
    for (const auto& c : cases) {
        auto got = safe_relative_path(c.name);
        EXPECT_EQ(got.has_value(), c.safe) << c.name;
        if (got) {
            EXPECT_EQ(*got, c.name) << "used as written";
        }
    }
}

// A colon past the prefix names a stream of a file (or of a folder) on NTFS.
TEST(StreamColon, AnyColonPastTheDrivePrefix) {
    struct Case { const char* name; bool stream; };
    const Case cases[] = {
        {"lib/a.txt:evil", true},
        {"lib/a.txt::$DATA", true},              // a.txt itself, spelled another way
        {"Zelvar.exe:Zone.Identifier", true},
        {"lib:x/a.txt", true},                   // in a folder's component
        {"lib\\ads:/", true},                    // a folder entry
        {"a.txt:", true},
        {":a.txt", true},
        {"1:evil", true},                        // no drive letter before it
        {"sub/C:evil.dll", true},                // a drive letter counts only at the start
        {"C:a.txt:x", true},                     // past the drive prefix
        {"C:\\a.txt::$DATA", true},
        {"C:/lib/a.txt:evil", true},
        {"\\\\?\\C:\\a.txt:x", true},
        {"../a.txt:evil", true},                 // skipped or not, it is judged
        {"Zelvar.exe", false},
        {"resources/app/package.json", false},
        {"C:evil.dll", false},                   // the drive prefix alone
        {"C:\\evil.dll", false},
        {"C:/evil.dll", false},
        {"c:", false},
        {"\\\\?\\C:\\evil.dll", false},
        {"\\\\server\\share\\evil.dll", false},
        {"caf\xEF\xBC\x9A.txt", false},          // a full-width colon is a letter like any other
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_stream_colon(c.name), c.stream) << c.name;
}

TEST(EntryKinds, FolderEntriesAndLinks) {
    EXPECT_TRUE(is_folder_entry("bin/"));
    EXPECT_TRUE(is_folder_entry("bin\\"));
    EXPECT_FALSE(is_folder_entry("bin"));
    EXPECT_FALSE(is_folder_entry(""));

    const std::uint32_t link = 0120777u << 16, file = 0100644u << 16, dir = 040755u << 16;
    EXPECT_TRUE(is_unix_symlink(3, link));
    EXPECT_TRUE(is_unix_symlink(3, 0160000u << 16));  // both bits set, whatever else is
    EXPECT_FALSE(is_unix_symlink(3, file));
    EXPECT_FALSE(is_unix_symlink(3, dir));
    EXPECT_FALSE(is_unix_symlink(3, 0140000u << 16));  // a socket has only one of the two bits
    EXPECT_FALSE(is_unix_symlink(0, link));            // no Unix mode on a DOS host
    EXPECT_FALSE(is_unix_symlink(10, link));           // nor on NTFS
    EXPECT_FALSE(is_unix_symlink(3, 0120777u));        // mode bits in the low half mean nothing
}

TEST(SaturatingAdd, HoldsAtTheTop) {
    EXPECT_EQ(saturating_add(1, 2), 3u);
    EXPECT_EQ(saturating_add(UINT64_MAX - 1, 1), UINT64_MAX);
    EXPECT_EQ(saturating_add(UINT64_MAX - 1, 5), UINT64_MAX);
    EXPECT_EQ(saturating_add(UINT64_MAX, UINT64_MAX), UINT64_MAX);
}

// A minimal archive: one central record per name, then the end record.
std::vector<std::uint8_t> central_only(const std::vector<std::string>& names, std::string comment = "") {
    std::vector<std::uint8_t> out;
    auto le = [&](std::uint64_t v, int n) { for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
    for (const auto& name : names) {
        le(0x02014B50, 4);
        for (int i = 0; i < 24; ++i) out.push_back(0);
        le(name.size(), 2);
        le(0, 2);
        le(0, 2);
        for (int i = 0; i < 12; ++i) out.push_back(0);
        out.insert(out.end(), name.begin(), name.end());
    }
    std::size_t size = out.size();
    le(0x06054B50, 4);
    le(0, 4);
    le(names.size(), 2);
    le(names.size(), 2);
    le(size, 4);
    le(0, 4);
    le(comment.size(), 2);
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

std::vector<std::string_view> names_of(const std::optional<std::vector<CentralRecord>>& records) {
    std::vector<std::string_view> names;
    for (const auto& r : *records) names.push_back(r.name);
    return names;
}

TEST(CentralDirectoryRecords, KeepsNulAndFindsTheRealEndRecord) {
    std::string with_nul("evil.dll\0.txt", 13);
    auto bytes = central_only({"a.txt", with_nul});
    auto records = central_directory_records(bytes);
    ASSERT_TRUE(records);
    EXPECT_EQ(names_of(records), (std::vector<std::string_view>{"a.txt", with_nul}));

    // A false end signature inside the comment is passed over.
    auto commented = central_only({"b.txt"}, std::string("PK\x05\x06", 4) + std::string(18, '\xff'));
    records = central_directory_records(commented);
    ASSERT_TRUE(records);
    EXPECT_EQ(names_of(records), (std::vector<std::string_view>{"b.txt"}));
}

TEST(CentralDirectoryRecords, RecordsThatRunOffTheEndAreRefused) {
    auto bytes = central_only({"long-name.txt"});
    bytes[28] = 0xFF;  // the name length now reaches past the archive
    EXPECT_FALSE(central_directory_records(bytes));
    EXPECT_FALSE(central_directory_records(std::vector<std::uint8_t>{}));
    EXPECT_FALSE(central_directory_records(std::vector<std::uint8_t>(21, 0)));
    std::vector<std::uint8_t> claims_many = central_only({});
    claims_many[8] = claims_many[10] = 0xFF;  // 65,535 entries in zero bytes
    EXPECT_FALSE(central_directory_records(claims_many));
}

TEST(EntryNameText, TheFlagDecidesAndExtraFieldsDoNot) {
    constexpr std::uint16_t utf8 = 1u << 11;
    const std::string unicode_field = std::string("\x75\x70\x0E\x00\x01", 5) + "\x8F\x6E\x97\xA0" + "caf\xC3\xA9.txt";
    struct Case { std::string stored; std::uint16_t flags; std::string extra; std::string text; };
    const Case cases[] = {
        {"plain/name.txt", 0, "", "plain/name.txt"},
        {"caf\x82.txt", 0, "", "caf\xC3\xA9.txt"},                      // code page 437
        {"sons/D\x82" "faut.wav", 0, "", "sons/D\xC3\xA9" "faut.wav"},
        {"caf\xC3\xA9.txt", 0, "", "caf\xE2\x94\x9C\xE2\x8C\x90.txt"},        // UTF-8 bytes without the flag
        {"caf\xC3\xA9.txt", utf8, "", "caf\xC3\xA9.txt"},                // with it
        {"tab\tok", 0, "", "tab\tok"},                                  // the reader's plain set
        {"bell\x07", 0, "", "bell\xE2\x80\xA2"},                        // a control byte: all code page 437
        {std::string("nul\0in", 6), 0, "", "nul in"},                   // as the reader shows it
        {"caf\x82.txt", 0, unicode_field, "caf\xC3\xA9.txt"},            // the field changes nothing
    };
    for (const auto& c : cases) {
        CentralRecord record{c.stored, c.flags, c.extra};
        EXPECT_EQ(entry_name_text(record), c.text) << c.stored;
    }
}

TEST(UnicodePathField, OnlyAWellFormedVersionOneFieldForThisName) {
    const std::string stored = "caf\x82.txt";  // CRC-32 0xA0976E8F
    auto field = [](char version, std::string crc, std::string name) {
        std::string data = std::string(1, version) + crc + name;
        return std::string("\x75\x70", 2) + static_cast<char>(data.size()) + '\0' + data;
    };
    const std::string crc("\x8F\x6E\x97\xA0", 4), other_crc("\x8E\x6E\x97\xA0", 4);
    const std::string other_field = std::string("\x55\x54\x05\x00\x03\x00\x00\x00\x00", 9);  // a time stamp first
    struct Case { std::string extra; std::optional<std::string> name; };
    const Case cases[] = {
        {field(1, crc, "caf\xC3\xA9.txt"), "caf\xC3\xA9.txt"},
        {other_field + field(1, crc, "caf\xC3\xA9.txt"), "caf\xC3\xA9.txt"},
        {field(2, crc, "caf\xC3\xA9.txt"), std::nullopt},        // another version
        {field(1, other_crc, "caf\xC3\xA9.txt"), std::nullopt},  // made for another name
        {field(1, crc.substr(0, 3), ""), std::nullopt},           // too short to hold a CRC
        {field(1, crc, "caf\xC3\xA9.txt").substr(0, 12), std::nullopt},  // runs past the extra fields
        {other_field, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = unicode_path_field({stored, 0, c.extra});
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.name) << testing::PrintToString(c.extra);
    }
}

TEST(UnicodeLowercase, FullMappingNotOnlyAscii) {
    EXPECT_EQ(unicode_lowercase("C:\\Apps\\ZELVAR"), "c:\\apps\\zelvar");
    EXPECT_EQ(unicode_lowercase("\xC3\x84\xC3\x96\xC3\x9C"), "\xC3\xA4\xC3\xB6\xC3\xBC");          // ÄÖÜ
    EXPECT_EQ(unicode_lowercase("\xD0\x96\xD0\x98\xD0\x9B"), "\xD0\xB6\xD0\xB8\xD0\xBB");          // ЖИЛ
    EXPECT_EQ(unicode_lowercase("\xCE\xA3"), "\xCF\x83");                                          // Σ
    EXPECT_EQ(unicode_lowercase("\xC4\xB0"), "i\xCC\x87");                                          // İ: two code points
    EXPECT_EQ(unicode_lowercase("\xE2\x84\xAA"), "k");                                              // Kelvin sign
    EXPECT_EQ(unicode_lowercase("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");                          // Deseret, outside the BMP
    EXPECT_EQ(unicode_lowercase("\xC4\x80\xC4\x81\xC4\x82"), "\xC4\x81\xC4\x81\xC4\x83");          // alternating pairs
    EXPECT_EQ(unicode_lowercase("\xC3\x9F"), "\xC3\x9F");                                          // ß has no lower form of its own
    EXPECT_EQ(unicode_lowercase("\xFF"), "\xEF\xBF\xBD");                                          // invalid UTF-8
}

}  // namespace
}  // namespace zelvar
