// The signature file beside a payload file on disk.
#include <gtest/gtest.h>

#include "net/signature.h"
#include "signature_vectors.h"
#include "support/test_support.h"
#include "win/system_error.h"

namespace zelvar {
namespace {

using test::ScratchDir;
using test::write_file;

// Checks reading the signature text that lies beside a payload under the same path plus ".sig".
// The tests write such files into a scratch folder and compare the returned text byte for byte,
// then pass one result on to the verifier. The failure tests pin the error texts, which name the
// payload path and not the signature's.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ReadSignatureBeside, ReadsTheTextOfPathDotSig) {
    ScratchDir dir;
    const std::string payload = dir / "p.zip";
    write_file(payload, vectors::PAYLOAD);
    const std::string crlf_text = "untrusted comment: x\r\nline two\r\n\r\n";
    // A real signature, Windows line ends with a blank last line, a two-byte UTF-8 character, and
    // an empty file, which is read as an empty text and is no error.
    for (const std::string& text : {std::string(vectors::PREHASHED), crlf_text, std::string("caf\xC3\xA9"), std::string()}) {
        write_file(payload + ".sig", text);
        auto read = read_signature_beside(payload);
        ASSERT_TRUE(read) << read.error().text();
        EXPECT_EQ(*read, text);  // as stored: line ends and blank lines are the verifier's business
    }
    write_file(payload + ".sig", std::string(vectors::LEGACY));
    auto read = read_signature_beside(payload);
    ASSERT_TRUE(read);
    EXPECT_TRUE(verify_payload_signature(bytes_of(vectors::PAYLOAD), *read, ExpectedRelease::payload_file()));
}

TEST(ReadSignatureBeside, FailuresNameThePayloadPathAsGiven) {
    ScratchDir dir;
    const std::string payload = dir / "p.zip";
    // No signature has been written yet, so this is the plain case of a missing file.
    auto missing = read_signature_beside(payload);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "read signature beside " + payload + ": " + win::os_error(ERROR_FILE_NOT_FOUND).text());
    EXPECT_TRUE(missing.error().text().ends_with(" (os error 2)"));

    // The byte FF occurs nowhere in valid UTF-8, so one of them is enough to refuse the file.
    write_file(payload + ".sig", "untrusted comment: \xFF\n");
    auto not_text = read_signature_beside(payload);
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().text(), "read signature beside " + payload + ": stream did not contain valid UTF-8");

    // As large as a downloaded signature may be, and one byte more.
    write_file(payload + ".sig", std::string(64 * 1024, 'a'));
    // The limit itself is allowed: 65536 bytes pass and 65537 are refused.
    EXPECT_TRUE(read_signature_beside(payload));
    write_file(payload + ".sig", std::string(64 * 1024 + 1, 'a'));
    auto too_large = read_signature_beside(payload);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().text(), "read signature beside " + payload + ": signature file is larger than 64 KiB");

    // A folder where the file should be.
    test::make_dir(dir / "q.zip.sig");
    auto folder = read_signature_beside(dir / "q.zip");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().outermost(), "read signature beside " + (dir / "q.zip"));
    // Only the presence of a system error code is checked, not which one it is.
    EXPECT_NE(folder.error().text().find("(os error "), std::string::npos) << folder.error().text();
}

}  // namespace
}  // namespace zelvar
