// Version texts and the latest.json record, read strictly.
#include <gtest/gtest.h>

#include "core/latest_manifest.h"
#include "core/version.h"
#include "support/test_support.h"

namespace zelvar {
namespace {

// Both sides of the comparison are optionals, so a refused text has to come back as nullopt and
// not as some default version. A part may carry one leading plus sign and leading zeros. Each part
// must fit in 32 bits: 4294967295 is accepted, while 4294967296 is refused instead of wrapping to
// 0.
TEST(ParseVersion, Table) {
    struct Case { const char* text; std::optional<Version> v; };
    const Case cases[] = {
        {"0.7.55", Version{0, 7, 55}},
        {"0.7.100", Version{0, 7, 100}},
        {"+1.+2.+3", Version{1, 2, 3}},
        {"4294967295.0.0", Version{4294967295u, 0, 0}},
        {"007.0.1", Version{7, 0, 1}},
        {"4294967296.0.0", std::nullopt},
        {"1.0", std::nullopt},
        {"1.0.0.0", std::nullopt},
        {"0.7.56-rc1", std::nullopt},
        {"0.7.56+1", std::nullopt},
        {" 0.7.56", std::nullopt},
        {"0.7.56 ", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"++1.2.3", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"1.2.+", std::nullopt},
        {"", std::nullopt},
        {"a.b.c", std::nullopt},
        {"\xd9\xa1.2.3", std::nullopt},  // a non-ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.v) << c.text;
}

// Compared as text, "0.7.100" would sort before "0.7.55" because '1' is less than '5'; compared as
// numbers, 100 is above 55. The results are dereferenced unchecked, so use only texts that parse
// here.
TEST(ParseVersion, NumericOrder) {
    EXPECT_GT(*parse_version("0.7.100"), *parse_version("0.7.55"));
    EXPECT_GT(*parse_version("1.0.0"), *parse_version("0.99.99"));
    // Equal versions must not count as newer, so the comparison has to be strict.
    EXPECT_FALSE(*parse_version("0.7.55") > *parse_version("0.7.55"));
}

TEST(LatestManifest, ReadsVersionAndSignature) {
    // The record also holds an unread top-level key, another platform and an extra key beside the
    // signature, none of which may disturb the result.
    auto m = parse_latest_manifest(R"({"version":"0.7.100","notes":"x","platforms":{"linux":{},"windows-x86_64":{"signature":"c2ln","url":"ignored"}}})");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->version, "0.7.100");
    EXPECT_EQ(m->signature, "c2ln");
}

// A repeated key that the parser reads is refused at each level, even when both copies agree, as
// with the doubled "windows-x86_64" entry. Bytes that are not valid UTF-8, such as the lone 0xff,
// are refused too, as is text after the closing brace.
TEST(LatestManifest, StrictFailures) {
    const char* cases[] = {
        R"({"platforms":{"windows-x86_64":{"signature":"s"}}})",
        R"({"version":"0.7.1"})",
        R"({"version":"0.7.1","platforms":{}})",
        R"({"version":"0.7.1","platforms":{"windows-x86_64":{}}})",
        R"({"version":1,"platforms":{"windows-x86_64":{"signature":"s"}}})",
        R"({"version":"0.7.1","platforms":[],"x":1})",
        R"({"version":"0.7.1","platforms":{"windows-x86_64":{"signature":null}}})",
        R"({"version":"0.7.1","version":"0.7.2","platforms":{"windows-x86_64":{"signature":"s"}}})",
        R"({"version":"0.7.1","platforms":{"windows-x86_64":{"signature":"s"}},"platforms":{"windows-x86_64":{"signature":"t"}}})",
        R"({"version":"0.7.1","platforms":{"windows-x86_64":{"signature":"s","signature":"t"}}})",
        R"({"version":"0.7.1","platforms":{"windows-x86_64":{"signature":"s"},"windows-x86_64":{"signature":"s"}}})",
        R"({"version":"0.7.1","platforms":{"windows-x86_64":{"signature":"s"}}} trailing)",
        R"([{"version":"0.7.1"}])",
        "",
        "{\"version\":\"0.7.\xff\",\"platforms\":{\"windows-x86_64\":{\"signature\":\"s\"}}}",
    };
    for (const char* c : cases) EXPECT_FALSE(parse_latest_manifest(c)) << c;
}

TEST(LatestManifest, UnknownKeysMayRepeat) {
    // This is the counterpart of the duplicate cases in StrictFailures: repeats are refused for
    // the keys that are read, while "x", "linux" and "u" may repeat at their three levels.
    auto m = parse_latest_manifest(
        R"({"x":1,"x":2,"version":"1.0.0","platforms":{"linux":1,"linux":2,"windows-x86_64":{"u":1,"u":2,"signature":"s"}}})");
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->signature, "s");
}

TEST(LatestManifest, MemoryThatRunsOutWhileParsingIsAnError) {
    // The signature alone is 256 KiB against a limit of 64 KiB, so a copy of it cannot fit.
    const std::string signature(256 * 1024, 's');
    const std::string text =
        R"({"version":"0.7.99","platforms":{"windows-x86_64":{"signature":")" + signature + R"("}}})";
    {
        // The text is built before the limit starts, so only the parsing runs short. The block
        // ends the limit before the second parse, which shows that the same text is valid.
        test::ScopedMemoryLimit limit(64 * 1024);
        auto m = parse_latest_manifest(text);
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error().text(), "out of memory");
    }
    auto m = parse_latest_manifest(text);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->signature, signature);
}

}  // namespace
}  // namespace zelvar
