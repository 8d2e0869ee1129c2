// What a trusted comment names, held against the release expected: the release tool's form,
// minisign's default "file:" form, and free text.
#include <gtest/gtest.h>

#include <string>

#include "core/release_binding.h"

namespace zelvar {
namespace {

// Compares what a signature's comment says with the release the caller expects, using tables of
// plain strings and no network. A row's comment and ExpectedRelease go to check_named_release; an
// empty "named" means the comment must be accepted, and other text is what the refusal must quote.
// Expectations come in three kinds: a downloaded payload is bound to a version and the file in its
// URL, a setup program to a version and the file name derived from it, and a payload file to no
// version. The second test covers the file names that the first relies on.
const std::string PAYLOAD_URL = "https://localhost:4443/f/chunked=1/downloads/zelvar-payload-0.7.55-x86_64.zip";

// Fields are separated by tabs: "notes.zip" gives timestamp:1700000000, file:notes.zip and hashed.
std::string minisign_default(const std::string& file) { return "timestamp:1700000000\tfile:" + file + "\thashed"; }

TEST(ReleaseBinding, ACommentThatNamesAReleaseMustNameTheOneExpected) {
    const auto downloaded = ExpectedRelease::downloaded_payload("0.7.55", PAYLOAD_URL);
    const auto newer_setup = ExpectedRelease::setup_program("0.7.99");
    // Takes no version, so comments naming payload 0.7.20 and 0.8.0 both pass, while setup
    // comments and .exe file names are refused.
    const auto payload_file = ExpectedRelease::payload_file();
    struct Case { const char* what; std::string comment; ExpectedRelease expected; std::string named; };
    // All the text after "zelvar payload " counts as the version, so "0.7.55 rc" does not match
    // 0.7.55. Letter case matters in two opposite ways: a file name in other case is a different
    // file and is refused, but "Zelvar payload 0.7.20" is not recognised as naming a release, so
    // it passes as free text. For a payload file, the .exe ending is caught in capitals too.
    const Case cases[] = {
        // The downloaded payload: this version, the URL's file.
        {"this payload", "zelvar payload 0.7.55", downloaded, ""},
        {"an older payload", "zelvar payload 0.7.20", downloaded, "zelvar payload 0.7.20"},
        {"a version with more after it", "zelvar payload 0.7.55 rc", downloaded, "zelvar payload 0.7.55 rc"},
        {"a setup program of this version", "zelvar setup 0.7.55", downloaded, "zelvar setup 0.7.55"},
        {"this payload's file", minisign_default("zelvar-payload-0.7.55-x86_64.zip"), downloaded, ""},
        {"only the file field", "file:zelvar-payload-0.7.55-x86_64.zip", downloaded, ""},
        {"an older payload's file", minisign_default("zelvar-payload-0.7.20-x86_64.zip"), downloaded,
         "zelvar-payload-0.7.20-x86_64.zip"},
        {"the file without its hashed field", "timestamp:1\tfile:zelvar-payload-0.7.20-x86_64.zip", downloaded,
         "zelvar-payload-0.7.20-x86_64.zip"},
        {"another file's name", minisign_default("notes.zip"), downloaded, "notes.zip"},
        {"the file in other letter case", minisign_default("Zelvar-Payload-0.7.55-x86_64.zip"), downloaded,
         "Zelvar-Payload-0.7.55-x86_64.zip"},
        // The newer setup program: latest.json's version and its file name.
        {"the announced setup program", "zelvar setup 0.7.99", newer_setup, ""},
        {"an older setup program under a newer claim", "zelvar setup 0.7.20", newer_setup, "zelvar setup 0.7.20"},
        {"a payload as the setup program", "zelvar payload 0.7.99", newer_setup, "zelvar payload 0.7.99"},
        {"the announced setup program's file", minisign_default("Zelvar-Setup-0.7.99.exe"), newer_setup, ""},
        {"an older setup program's file", minisign_default("Zelvar-Setup-0.7.20.exe"), newer_setup,
         "Zelvar-Setup-0.7.20.exe"},
        // A payload file: any version, never a setup program.
        {"a newer payload file", "zelvar payload 0.8.0", payload_file, ""},
        {"an older payload file", "zelvar payload 0.7.20", payload_file, ""},
        {"a setup program as a payload file", "zelvar setup 0.8.0", payload_file, "zelvar setup 0.8.0"},
        {"a payload's file name", minisign_default("zelvar-payload-0.8.0-x86_64.zip"), payload_file, ""},
        {"a setup program's file name", minisign_default("Zelvar-Setup-0.8.0.exe"), payload_file,
         "Zelvar-Setup-0.8.0.exe"},
        {"a program's file name in capitals", minisign_default("SETUP.EXE"), payload_file, "SETUP.EXE"},
        // Comments that name no release verify as always.
        {"free text", "zelvar test vector", downloaded, ""},
        {"free text for the setup program", "signed by the release desk", newer_setup, ""},
        {"an empty comment", "", downloaded, ""},
        {"the words without a version", "zelvar payload", downloaded, ""},
        {"the words in capitals", "Zelvar payload 0.7.20", downloaded, ""},
        {"a field that is not file:", "timestamp:1700000000\thashed", downloaded, ""},
    };
    for (const auto& c : cases) {
        auto result = check_named_release(c.comment, c.expected);
        if (c.named.empty()) {
            EXPECT_TRUE(result) << c.what << ": " << result.error().text();
        } else {
            // Stops the test before error() is read from a result that holds none. For the file:
            // form the message quotes only the file name, not the timestamp or the other fields.
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error().text(), "The signature names another release (" + c.named + ")") << c.what;
        }
    }
}

TEST(ReleaseBinding, TheFileOfAUrlIsTheLastSegmentOfItsPath) {
    struct Case { std::string url; std::string file; };
    const Case cases[] = {
        {PAYLOAD_URL, "zelvar-payload-0.7.55-x86_64.zip"},
        {"https://h/downloads/zelvar-payload-0.7.55-x86_64.zip?token=a/b", "zelvar-payload-0.7.55-x86_64.zip"},
        {"https://h/downloads/a.zip#part/2", "a.zip"},
        {"https://h/downloads/", ""},
        {"https://h", ""},
        {"https://h?x=/y.zip", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_file_name(c.url), c.file) << c.url;
    // The file name is built from the version alone, and a three-digit last part is kept whole.
    EXPECT_EQ(ExpectedRelease::setup_program("0.7.100").file_name, "Zelvar-Setup-0.7.100.exe");
    EXPECT_EQ(ExpectedRelease::downloaded_payload("0.7.55", PAYLOAD_URL).file_name,
              "zelvar-payload-0.7.55-x86_64.zip");
}

}  // namespace
}  // namespace zelvar
