// Signature checks against signatures made by minisign itself (signature_vectors.h), in both
// algorithms and both file forms, and every way a signature file can be wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/payload_signature.h"
#include "core/utf8_check.h"
#include "signature_vectors.h"

namespace zelvar {
namespace {

// Begins with a full stop because it follows straight after the verifier's message. Being a
// std::string, it also lets adjacent literals be joined to it with +.
const std::string VERIFICATION_TAIL =
    ". The downloaded payload does not match the signature for this version. Refusing to install.";

// What this setup program downloads; the vectors' own comments name no release.
const ExpectedRelease THIS_PAYLOAD =
    ExpectedRelease::downloaded_payload("0.7.55", "https://localhost/downloads/zelvar-payload-0.7.55-x86_64.zip");

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Steps past the inserted text, so a replacement that contains the searched text is not found
// again: in a\nb the break at 1 becomes two characters and the search goes on at 3. With an empty
// replacement it goes on at the same place. The searched text must not be empty.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

std::string crlf(std::string_view s) { return replace_all(std::string(s), "\n", "\r\n"); }

std::string b64(std::string_view s) { return encode_base64(s); }

// Line n (0-based) of a minisign text replaced.
std::string with_line(std::string_view sig, int n, const std::string& line) {
    // Each line, the last one too, must end in a line break, because the split steps past it, and
    // n must name a line that exists. In these signatures 0 is the untrusted comment, 1 the
    // signature, 2 the trusted comment and 3 the global signature.
    std::vector<std::string> lines;
    std::string s(sig);
    for (std::size_t at = 0; at < s.size();) {
        std::size_t end = s.find('\n', at);
        lines.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    lines[n] = line;
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// Each turn moves just past one more line break, so n = 3 keeps both comments and the signature
// and cuts the global signature off.
std::string first_lines(std::string_view sig, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = sig.find('\n', at) + 1;
    return std::string(sig.substr(0, at));
}

std::string line_of(std::string_view sig, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = sig.find('\n', at) + 1;
    return std::string(sig.substr(at, sig.find('\n', at) - at));
}

// The signature line with its two algorithm bytes replaced.
std::string with_algorithm(std::string_view sig, const char* algorithm) {
    // The first two decoded bytes name the algorithm: ED for prehashed, Ed for legacy. The key id
    // and the signature after them stay as they were, so only the label changes.
    auto bin = decode_base64(line_of(sig, 1)).value();
    bin[0] = static_cast<std::uint8_t>(algorithm[0]);
    bin[1] = static_cast<std::uint8_t>(algorithm[1]);
    return with_line(sig, 1, encode_base64(std::string(bin.begin(), bin.end())));
}

std::string broken_into_lines(const std::string& text, std::size_t width) {
    std::string out;
    // The last piece may be shorter than width and gets a line break too. width must be above
    // zero, or at would never advance.
    for (std::size_t at = 0; at < text.size(); at += width) out += text.substr(at, width) + "\n";
    return out;
}

TEST(PayloadSignature, AcceptsMinisignSignaturesInEveryForm) {
    struct Case { const char* what; std::string payload; std::string signature; };
    const std::string P(vectors::PAYLOAD);
    // Every row must be accepted. A signature may be the minisign text itself or base64 of the
    // whole text, with either kind of line end, and white space around it is ignored, down to the
    // ideographic space U+3000. The empty payload has signatures of its own, since a signature
    // holds for one content only.
    const Case cases[] = {
        {"prehashed ED", P, std::string(vectors::PREHASHED)},
        {"legacy Ed", P, std::string(vectors::LEGACY)},
        {"CR LF and a trailing blank line", P, crlf(vectors::PREHASHED) + "\r\n"},
        {"legacy, CR LF and a trailing blank line", P, crlf(vectors::LEGACY) + "\r\n"},
        {"no final line break", P, std::string(vectors::PREHASHED.substr(0, vectors::PREHASHED.size() - 1))},
        {"white space around the text", P, " \t\n" + std::string(vectors::PREHASHED) + "\u3000\n"},
        {"base64 with a line break at the end", P, b64(vectors::PREHASHED) + "\n"},
        {"base64 of the legacy form, CR LF at the end", P, b64(vectors::LEGACY) + "\r\n"},
        {"base64 of a CR LF text", P, b64(crlf(vectors::PREHASHED))},
        {"empty payload, prehashed", "", std::string(vectors::EMPTY_PREHASHED)},
        {"empty payload, legacy", "", std::string(vectors::EMPTY_LEGACY)},
    };
    for (const auto& c : cases) {
        auto result = verify_payload_signature(bytes_of(c.payload), c.signature, THIS_PAYLOAD);
        EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error().text());
    }
}

TEST(PayloadSignature, RefusesWithTheTextOfEachFault) {
    struct Case { const char* what; std::string payload; std::string signature; std::string expected; };
    const std::string P(vectors::PAYLOAD);
    std::string flipped = P;
    flipped[3] ^= 0x01;
    // One text covers many faults of layout, such as a signature of 73 bytes where 2 for the
    // algorithm, 8 for the key id and 64 for the signature make 74, or a global signature of 63
    // bytes instead of 64.
    const std::string malformed = "payload signature is malformed: Invalid encoding in minisign data";
    // Reached when the text is not taken for a minisign block and base64 decoding fails; the
    // decoder's reason follows the colon.
    const std::string not_both = "signature file is neither a minisign block nor base64: ";
    // Offsets count from 0 in the text handed to the decoder. Broken at 76, the symbols fill 0 to
    // 75 and the line feed 0x0A sits at 76. In QUJDRF== the pair RF yields one byte: F is 5,
    // binary 000101, and its lower four bits must be zero but are 0101, so the symbol at offset 5
    // is refused. In the text that is not UTF-8, the 19 bytes of the comment prefix put 0xFF at
    // offset 19.
    const Case cases[] = {
        {"a single word", P, "hello", not_both + "invalid length 5"},
        {"base64 broken into lines", P, broken_into_lines(b64(vectors::PREHASHED), 76),
         not_both + "invalid symbol 0x0A at offset 76"},
        {"base64 without its padding", P, replace_all(b64(std::string(vectors::PREHASHED) + "x"), "=", ""),
         not_both + "invalid length " + std::to_string(b64(std::string(vectors::PREHASHED) + "x").size() - 1)},
        {"base64 with a stray symbol", P, "QUJD*EVG", not_both + "invalid symbol 0x2A at offset 4"},
        {"base64 with nonzero trailing bits", P, "QUJDRF==", not_both + "invalid last symbol 0x46 at offset 5"},
        {"base64 of bytes that are not UTF-8", P, b64("untrusted comment: \xFF\xFE"),
         "decoded signature is not text: invalid UTF-8 sequence at byte offset 19"},
        {"base64 of text that is no signature", P, b64("just some text\n"), malformed},
        {"decoded text is not trimmed again", P, b64("\n" + std::string(vectors::PREHASHED)), malformed},
        {"the global signature line missing", P, first_lines(vectors::PREHASHED, 3), malformed},
        {"only the comment line", P, first_lines(vectors::PREHASHED, 1), malformed},
        {"base64 of a text whose first line is no untrusted comment", P,
         b64(with_line(vectors::PREHASHED, 0, "comment: x")), malformed},
        {"signature line too short", P, with_line(vectors::PREHASHED, 1, encode_base64(std::string(73, 'E'))),
         malformed},
        {"signature line not base64", P, with_line(vectors::PREHASHED, 1, "not base64!"), malformed},
        {"global signature too short", P, with_line(vectors::PREHASHED, 3, encode_base64(std::string(63, 'x'))),
         malformed},
        {"trusted comment without its prefix", P, with_line(vectors::PREHASHED, 2, "trusted comment:zelvar test vector"),
         malformed},
        {"unknown algorithm", P, with_algorithm(vectors::PREHASHED, "Xd"),
         "payload signature is malformed: This signature algorithm is not supported by this implementation"},
        {"another key", P, std::string(vectors::OTHER_KEY),
         "payload signature verification FAILED: The signature was created with a different key than the one "
         "provided" + VERIFICATION_TAIL},
        {"one flipped payload byte", flipped, std::string(vectors::PREHASHED),
         "payload signature verification FAILED: The signature verification failed" + VERIFICATION_TAIL},
        {"one flipped payload byte, legacy", flipped, std::string(vectors::LEGACY),
         "payload signature verification FAILED: The signature verification failed" + VERIFICATION_TAIL},
        {"another trusted comment", P, replace_all(std::string(vectors::PREHASHED), "test vector", "test vectoR"),
         "payload signature verification FAILED: The signature verification failed" + VERIFICATION_TAIL},
        {"legacy signature relabelled as prehashed", P, with_algorithm(vectors::LEGACY, "ED"),
         "payload signature verification FAILED: The signature verification failed" + VERIFICATION_TAIL},
        {"empty-input signature over other bytes", P, std::string(vectors::EMPTY_PREHASHED),
         "payload signature verification FAILED: The signature verification failed" + VERIFICATION_TAIL},
        {"base64 of a signature by another key", P, b64(vectors::OTHER_KEY),
         "payload signature verification FAILED: The signature was created with a different key than the one "
         "provided" + VERIFICATION_TAIL},
    };
    for (const auto& c : cases) {
        auto result = verify_payload_signature(bytes_of(c.payload), c.signature, THIS_PAYLOAD);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().text(), c.expected) << c.what;
    }
}

// The digest taken while the bytes arrived stands in for a pass over them in the prehashed
// form, so it decides that form's verdict; the legacy form signs the bytes themselves.
TEST(PayloadSignature, ADigestTakenPieceByPieceDecidesOnlyThePrehashedForm) {
    const auto payload = bytes_of(vectors::PAYLOAD);
    auto flipped = payload;
    flipped[3] ^= 0x01;
    minisign::StreamingDigest streaming;
    // Pieces of 7 bytes, the last one shorter if the length is no multiple of 7; the digest must
    // not depend on where the pieces end.
    for (std::size_t at = 0; at < payload.size(); at += 7)
        streaming.update(std::span(payload).subspan(at, std::min<std::size_t>(7, payload.size() - at)));
    const minisign::Digest digest = streaming.finish();
    minisign::Digest wrong = digest;
    wrong[0] ^= 0x01;

    const std::string failed = "payload signature verification FAILED: The signature verification failed" +
                               VERIFICATION_TAIL;
    struct Case { const char* what; std::vector<std::uint8_t> bytes; minisign::Digest digest;
                  std::string_view signature; std::string expected; };
    // An empty expectation means accepted. The two legacy rows mirror each other: a wrong digest
    // over the right bytes passes, the right digest over a changed byte fails. For the prehashed
    // form the digest decides, so a caller must pass the one taken from these very bytes.
    const Case cases[] = {
        {"prehashed, the pieces' digest", payload, digest, vectors::PREHASHED, ""},
        {"prehashed, another digest", payload, wrong, vectors::PREHASHED, failed},
        {"legacy, another digest", payload, wrong, vectors::LEGACY, ""},
        {"legacy, a flipped byte", flipped, digest, vectors::LEGACY, failed},
        {"another key, prehashed", payload, digest, vectors::OTHER_KEY,
         "payload signature verification FAILED: The signature was created with a different key than the one "
         "provided" + VERIFICATION_TAIL},
    };
    for (const auto& c : cases) {
        auto result = verify_payload_signature(c.bytes, c.digest, c.signature, THIS_PAYLOAD);
        // Success is turned into empty text, so one comparison covers both the verdict and the
        // wording.
        EXPECT_EQ(result ? "" : result.error().text(), c.expected) << c.what;
    }
}

TEST(PayloadSignature, ContextsSitOverTheDecoderErrors) {
    auto word = verify_payload_signature(bytes_of(vectors::PAYLOAD), "hello", THIS_PAYLOAD);
    ASSERT_FALSE(word);
    EXPECT_EQ(word.error().depth(), 2u);
    EXPECT_EQ(word.error().outermost(), "signature file is neither a minisign block nor base64");
    // 0x80 cannot start a UTF-8 character, but its base64 is well formed, so decoding succeeds and
    // the failure comes from the text check.
    auto not_text = verify_payload_signature(bytes_of(vectors::PAYLOAD), b64("\x80"), THIS_PAYLOAD);
    ASSERT_FALSE(not_text);
    EXPECT_EQ(not_text.error().outermost(), "decoded signature is not text");
    // The three verifier messages stand alone, with no cause below them.
    auto other = verify_payload_signature(bytes_of(vectors::PAYLOAD), vectors::OTHER_KEY, THIS_PAYLOAD);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().depth(), 1u);
}

TEST(PayloadSignature, TheBuiltInKeyIsTheTestKeyAndAnotherKeyChangesTheVerdict) {
    // The other key's own signature verifies once that key is the one built in.
    EXPECT_TRUE(verify_payload_signature(bytes_of(vectors::PAYLOAD), vectors::OTHER_KEY, THIS_PAYLOAD,
                                         vectors::OTHER_PUBLIC_KEY));
    // This signature holds under the built-in key, so the refusal is due to the key passed as the
    // last argument alone.
    auto ours = verify_payload_signature(bytes_of(vectors::PAYLOAD), vectors::PREHASHED, THIS_PAYLOAD,
                                         vectors::OTHER_PUBLIC_KEY);
    ASSERT_FALSE(ours);
    EXPECT_NE(ours.error().text().find("different key"), std::string::npos);
}

TEST(PayloadSignature, ABrokenEmbeddedKeyIsReportedFirst) {
    // 2 + 40 bytes is the full length of a minisign public key (algorithm, 8 byte key id, 32 byte
    // key), so only the algorithm EX is at fault. The row of 41 bytes is one short and fails as
    // bad encoding instead.
    std::string unsupported = encode_base64("EX" + std::string(40, '\x01'));
    struct Case { std::string key; std::string expected; };
    const Case cases[] = {
        {"not a key", "embedded pubkey is malformed: Invalid encoding in minisign data"},
        {encode_base64(std::string(41, 'E')), "embedded pubkey is malformed: Invalid encoding in minisign data"},
        {unsupported,
         "embedded pubkey is malformed: This signature algorithm is not supported by this implementation"},
    };
    for (const auto& c : cases) {
        // Even a signature file that is itself broken gets the key's message.
        auto result = verify_payload_signature(bytes_of(vectors::PAYLOAD), "hello", THIS_PAYLOAD, c.key);
        ASSERT_FALSE(result) << c.key;
        EXPECT_EQ(result.error().text(), c.expected);
    }
}

// A comment that names a release is read only once the signature holds, and then it must
// name the release expected; the verifier's step-5 message carries what it names.
TEST(PayloadSignature, ASignatureThatNamesAnotherReleaseFailsAfterItVerifies) {
    const std::string P(vectors::PAYLOAD);
    std::string flipped = P;
    flipped[3] ^= 0x01;
    const ExpectedRelease older_url = ExpectedRelease::downloaded_payload(
        "0.7.20", "https://localhost/downloads/zelvar-payload-0.7.20-x86_64.zip");
    auto another = [](std::string named) {
        return "payload signature verification FAILED: The signature names another release (" + named + ")" +
               VERIFICATION_TAIL;
    };
    // Kept in a variable because Case has only a view of the signature; a temporary string would
    // be gone before the loop reads it.
    const std::string names_payload_b64 = b64(vectors::NAMES_PAYLOAD_0_7_55);
    struct Case { const char* what; std::string payload; std::string_view signature; ExpectedRelease release;
                  std::string expected; };
    // What is expected decides how much must match. setup_program compares the version, so setup
    // 0.7.20 is refused where 0.7.99 is claimed; payload_file takes a payload of version 0.7.20
    // but no setup program. A comment of free text names no release and passes even for 0.7.99. In
    // the last row the bytes are wrong and the comment names another release: the signature
    // failure wins, as the comment is read later.
    const Case cases[] = {
        {"this payload, the release tool's comment", P, vectors::NAMES_PAYLOAD_0_7_55, THIS_PAYLOAD, ""},
        {"this payload's comment in base64", P, names_payload_b64, THIS_PAYLOAD, ""},
        {"this payload's comment, for a newer setup program", P, vectors::NAMES_PAYLOAD_0_7_55,
         ExpectedRelease::setup_program("0.7.56"), another("zelvar payload 0.7.55")},
        {"an older setup program under a newer claim", P, vectors::NAMES_SETUP_0_7_20,
         ExpectedRelease::setup_program("0.7.99"), another("zelvar setup 0.7.20")},
        {"that setup program, as announced", P, vectors::NAMES_SETUP_0_7_20,
         ExpectedRelease::setup_program("0.7.20"), ""},
        {"a setup program as a payload file", P, vectors::NAMES_SETUP_0_7_20, ExpectedRelease::payload_file(),
         another("zelvar setup 0.7.20")},
        {"an older payload by its file name", P, vectors::NAMES_FILE_0_7_20, THIS_PAYLOAD,
         another("zelvar-payload-0.7.20-x86_64.zip")},
        {"that payload at its own URL", P, vectors::NAMES_FILE_0_7_20, older_url, ""},
        {"that payload as a payload file", P, vectors::NAMES_FILE_0_7_20, ExpectedRelease::payload_file(), ""},
        {"free text", P, vectors::PREHASHED, ExpectedRelease::setup_program("0.7.99"), ""},
        {"bytes it was not made over", flipped, vectors::NAMES_SETUP_0_7_20, THIS_PAYLOAD,
         "payload signature verification FAILED: The signature verification failed" + VERIFICATION_TAIL},
    };
    for (const auto& c : cases) {
        auto result = verify_payload_signature(bytes_of(c.payload), c.signature, c.release);
        EXPECT_EQ(result ? "" : result.error().text(), c.expected) << c.what;
        if (!result) {
            EXPECT_EQ(result.error().depth(), 1u) << c.what;
        }
    }
}

TEST(Utf8Check, FindsTheFirstInvalidByteAndReplacesMaximalSubparts) {
    // offset is where the first invalid sequence starts, empty for valid text; lossy is the text
    // with U+FFFD (EF BF BD) put where bytes were invalid.
    struct Case { std::string bytes; std::optional<std::size_t> offset; std::string lossy; };
    // The number of replacements follows how far each sequence stays valid. E2 82 begins a real
    // three-byte character, so both bytes give one. After ED only 80 to 9F may follow, so ED, A0
    // and 80 are replaced one by one; F4 90 80 80 goes the same way and gives four. The literal
    // with 0xFF is split before b because b would be read as another hex digit.
    const Case cases[] = {
        {"plain", std::nullopt, "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xAE", std::nullopt, "caf\xC3\xA9 \xF0\x9F\x8E\xAE"},
        {"a\xFF" "b", 1, "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", 0, "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong
        {"\xED\xA0\x80", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"x\xE2\x82", 1, "x\xEF\xBF\xBD"},                           // cut short: one replacement
        {"\xF4\x90\x80\x80", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invalid_utf8_offset(c.bytes), c.offset) << c.bytes;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.bytes;
    }
}

}  // namespace
}  // namespace zelvar
