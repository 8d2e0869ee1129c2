// The payload download and the signature fetch against the loopback server, with release
// trees made by tools/release.py (minisign) and faults played by the server.
#include <gtest/gtest.h>

#include <chrono>

#include "core/constants.h"
#include "core/payload_signature.h"
#include "net/download.h"
#include "net/signature.h"
#include "net/net_support.h"
#include "support/test_support.h"

namespace zelvar {
namespace {

using namespace std::chrono_literals;
using test::DownloadBase;
using test::PAYLOAD_PATH;
using test::RecordingSink;
using test::server;

// Shared ending of the refusals expected below. It opens with a full stop because it is appended
// straight to the cause, so callers add no punctuation of their own.
const std::string VERIFY_TAIL =
    ". The downloaded payload does not match the signature for this version. Refusing to install.";

// Builds the whole message expected from fetch_signature for a response that is not a 2xx. The
// status is the code with its reason, as in "404 Not Found", and sig_url must already end in
// ".sig", since nothing is appended here.
std::string missing_signature(const std::string& status, const std::string& sig_url) {
    return "signature file missing or unreachable (" + status + "): " + sig_url +
           ". The release pipeline must upload `<payload>.zip.sig` alongside the payload \u2014 see release.ps1.";
}

// What the signature of this setup program's payload at that URL may name.
ExpectedRelease this_release(const std::string& url) { return ExpectedRelease::downloaded_payload(SETUP_VERSION, url); }

// The generated body's pattern (tools/download_server.py): byte i of each MiB is i % 251.
bool matches_generated_pattern(const std::vector<std::uint8_t>& bytes) {
    // Five samples keep the check cheap on a body of 1 GiB. Offsets 250 and 251 straddle the first
    // wrap of the pattern (values 250 and 0); the middle and the last byte catch a shift or a loss
    // further in. In a body of 3000000 bytes the last index, 2999999, is offset 902847 of the
    // third MiB, which must hold 0. The body must have at least 252 bytes, or an index runs past
    // its end.
    for (std::size_t at : {std::size_t{0}, std::size_t{250}, std::size_t{251}, bytes.size() / 2, bytes.size() - 1})
        if (bytes[at] != (at % (1u << 20)) % 251) return false;
    return true;
}

TEST(DownloadPayload, FetchesTheReleaseAndItsSignatureInEveryForm) {
    // with_server.sh publishes the stand-in payload under these prefixes.
    for (std::string prefix : {"", "/b64", "/legacy", "/crlf"}) {
        // download_payload takes no URL, so the base has to be set through this object before the
        // call; each pass makes its own for its prefix.
        DownloadBase base(server() + prefix);
        auto payload = download_payload(nullptr);
        ASSERT_TRUE(payload) << prefix << ": " << payload.error().text();
        EXPECT_EQ(payload->url, server() + prefix + PAYLOAD_PATH);
        EXPECT_GT(payload->bytes.size(), 100u);
        EXPECT_EQ(payload->bytes[0], 'P');  // a ZIP archive
        auto signature = fetch_signature(payload->url);
        ASSERT_TRUE(signature) << prefix << ": " << signature.error().text();
        // The three results are chained: the bytes, the signature found next to their URL, and the
        // release that this same URL may stand for.
        auto verified = verify_payload_signature(payload->bytes, *signature, this_release(payload->url));
        EXPECT_TRUE(verified) << prefix << ": " << (verified ? "" : verified.error().text());
    }
}

TEST(DownloadPayload, APayloadThatIsNotTheSignedOneIsRefused) {
    // The server swaps the payload for other bytes; its signature file is the release's.
    DownloadBase base(server() + "/f/body=4096,on=.zip");
    auto payload = download_payload(nullptr);
    ASSERT_TRUE(payload) << payload.error().text();
    auto signature = fetch_signature(payload->url);
    // The signature fetch has to succeed here, so that the refusal below can only come from
    // comparing the bytes with a genuine signature.
    ASSERT_TRUE(signature) << signature.error().text();
    auto verified = verify_payload_signature(payload->bytes, *signature, this_release(payload->url));
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().text(), "payload signature verification FAILED: The signature verification failed" + VERIFY_TAIL);
}

// The digest is taken chunk by chunk as the body arrives; it must be that of exactly the bytes
// kept, whatever the pieces, and the check after the download goes by it.
TEST(DownloadSignedPayload, TheDigestTakenWhileDownloadingIsThatOfTheBytesKept) {
    const std::string refused = "payload signature verification FAILED: The signature verification failed" + VERIFY_TAIL;
    // An empty expected text stands for a payload that passes the check.
    struct Case { std::string prefix; std::string expected; };
    // Pieces of 3000 bytes do not line up with BLAKE2b's 128-byte blocks (3000 = 23 x 128 + 56),
    // so the running digest has to carry partial blocks over. The chunked case does the same
    // without an announced length.
    const Case cases[] = {
        {"", ""},
        {"/legacy", ""},
        {"/f/chunk=3000", ""},
        {"/f/chunked=1,chunk=3000", ""},
        {"/f/body=4096,on=.zip", refused},  // other bytes than the signed ones
    };
    for (const auto& c : cases) {
        DownloadBase base(server() + c.prefix);
        auto payload = download_signed_payload(nullptr);
        ASSERT_TRUE(payload) << c.prefix << ": " << payload.error().text();
        // The digest is optional and is dereferenced below, so its absence must end the test here.
        ASSERT_TRUE(payload->blake2b) << c.prefix;
        // Hashes the kept bytes again in a single update. Equal digests show that no piece was
        // skipped, repeated or hashed out of order while downloading.
        minisign::StreamingDigest whole;
        whole.update(payload->bytes);
        EXPECT_EQ(*payload->blake2b, whole.finish()) << c.prefix;
        auto verified = verify_signed_payload(*payload);
        // One comparison serves both outcomes: success becomes the empty text, and a failure gives
        // its full message.
        EXPECT_EQ(verified ? "" : verified.error().text(), c.expected) << c.prefix;
    }
}

TEST(DownloadPayload, ServerErrorsAndBrokenBodiesReadAsTheirChains) {
    struct Case { std::string rules; std::string expected; };
    // The messages name the full URL, rules included, and most of them do so twice, so it is built
    // in one place.
    auto url = [](const std::string& rules) { return server() + rules + PAYLOAD_PATH; };
    // The leading context tells where a download failed: "non-2xx for" for a refused status, "GET"
    // before a final response was reached, "read response chunk" once the body had begun. In the
    // third case 5000 bytes are announced and 1000 sent, hence 4000 remaining.
    const Case cases[] = {
        {"/f/status=404", "non-2xx for " + url("/f/status=404") + ": HTTP status client error (404 Not Found) for url (" +
                              url("/f/status=404") + ")"},
        {"/f/status=503", "non-2xx for " + url("/f/status=503") +
                              ": HTTP status server error (503 Service Unavailable) for url (" + url("/f/status=503") + ")"},
        {"/f/body=1000,length=5000", "read response chunk: request or response body error for url (" +
                                         url("/f/body=1000,length=5000") +
                                         "): transfer closed with 4000 bytes remaining to read"},
        {"/f/redirect=self", "GET " + url("/f/redirect=self") + ": error following redirect for url (" +
                                 url("/f/redirect=self") + "): Maximum (10) redirects followed"},
        {"/f/body=3000000,reset=1000000", "read response chunk: request or response body error for url (" +
                                              url("/f/body=3000000,reset=1000000") +
                                              "): connection reset by the server"},
    };
    for (const auto& c : cases) {
        DownloadBase base(server() + c.rules);
        auto payload = download_payload(nullptr);
        ASSERT_FALSE(payload) << c.rules;
        EXPECT_EQ(payload.error().text(), c.expected);
    }
}

TEST(DownloadPayload, AServerWithoutACertificateFromTheBuiltInBundleIsRefused) {
    // The untrusted server is reached once directly and once by a redirect from the trusted one,
    // so the certificate check must hold for each hop and not just for the first host.
    for (std::string base_url : {"https://localhost:" + test::untrusted_port(), server() + "/f/redirect=untrusted"}) {
        DownloadBase base(base_url);
        auto payload = download_payload(nullptr);
        ASSERT_FALSE(payload) << base_url;
        // The outer context names the URL that was asked for, while the inner error checked below
        // names the host that failed. After the redirect these two differ.
        EXPECT_EQ(payload.error().outermost(), "GET " + base_url + PAYLOAD_PATH);
        // Three levels: the GET context, the error for the request, and the TLS cause.
        EXPECT_EQ(payload.error().depth(), 3u) << payload.error().text();
        // Searched for instead of compared whole, because the TLS library may add its own detail
        // after "Cert verify failed".
        EXPECT_NE(payload.error().text().find(": error sending request for url (https://localhost:" +
                                              test::untrusted_port() + PAYLOAD_PATH + "): Cert verify failed"),
                  std::string::npos)
            << payload.error().text();
    }
}

// The test CA's certificate for localhost, but with the name only as its subject's common name.
TEST(DownloadPayload, ACertificateThatNamesItsHostOnlyAsCommonNameIsRefused) {
    const std::string base_url = "https://localhost:" + test::cn_only_port();
    DownloadBase base(base_url);
    auto payload = download_payload(nullptr);
    ASSERT_FALSE(payload);
    // The message must be the one about the missing subjectAltName. A general certificate failure
    // would not show that the name was the reason.
    EXPECT_EQ(payload.error().text(), "GET " + base_url + PAYLOAD_PATH + ": error sending request for url (" + base_url +
                                          PAYLOAD_PATH + "): the server's certificate names no host in its subjectAltName");
}

// download_payload lets a final status below 400 through and keeps its body, whereas
// fetch_signature accepts nothing but a 2xx.
TEST(DownloadPayload, OtherStatusesAreAccepted) {
    DownloadBase base(server() + "/f/status=302");  // a 3xx without a Location is final
    auto payload = download_payload(nullptr);
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ(std::string(payload->bytes.begin(), payload->bytes.end()), "status 302\n");
}

TEST(DownloadPayload, AnAnnouncedLengthOverTheLimitIsRefusedBeforeTheBody) {
    // The server announces one byte too many and then sends nothing: waiting for the body would hang.
    DownloadBase base(server() + "/f/length=1073741825,stall=0");
    RecordingSink sink;
    auto started = std::chrono::steady_clock::now();
    auto payload = download_payload(&sink);
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().text(),
              "payload Content-Length (1073741825 bytes) exceeds MAX_TOTAL_BYTES (1073741824 bytes); refusing to download");
    // A depth of one means that the limit check's own error arrives without a transport context
    // around it.
    EXPECT_EQ(payload.error().depth(), 1u);
    // A generous bound that only has to tell an immediate refusal from waiting on the stalled
    // body.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    // No progress may be reported for a download that never started.
    EXPECT_TRUE(sink.events().empty());
}

TEST(DownloadPayload, ABodyOfExactlyTheLimitIsAcceptedIntoAPreSizedBuffer) {
    DownloadBase base(server() + "/f/body=1073741824");
    RecordingSink sink;
    auto payload = download_payload(&sink);
    ASSERT_TRUE(payload) << payload.error().text();
    EXPECT_EQ(payload->bytes.size(), MAX_TOTAL_BYTES);
    EXPECT_EQ(payload->bytes.capacity(), MAX_TOTAL_BYTES);  // sized once from the announced length
    EXPECT_TRUE(matches_generated_pattern(payload->bytes));
    auto events = sink.events();
    ASSERT_FALSE(events.empty());
    // The download's share of the progress bar starts at 0.05 and ends at 0.05 + 0.75 = 0.8.
    float last = 0.05f;
    for (const auto& e : events) {
        EXPECT_EQ(e.name, "install-progress");
        EXPECT_EQ(e.stage, "Downloading Zelvar");
        ASSERT_TRUE(e.progress);
        // Equal neighbours are allowed; the bar may stand still but must not move back.
        EXPECT_GE(*e.progress, last);
        EXPECT_LE(*e.progress, 0.8f);
        last = *e.progress;
    }
}

TEST(DownloadPayload, ABodyWithoutLengthIsCutWhenItPassesTheLimit) {
    // Chunked encoding announces no length, so the limit can only be noticed by counting what
    // arrives. The body is one byte over 1073741824.
    DownloadBase base(server() + "/f/body=1073741825,chunked=1");
    RecordingSink sink;
    auto payload = download_payload(&sink);
    ASSERT_FALSE(payload);
    EXPECT_EQ(payload.error().text(), "payload exceeded MAX_TOTAL_BYTES (1073741824 bytes) mid-stream; aborting");
    EXPECT_EQ(payload.error().depth(), 1u);
    // Reports were made before the cut, but without a total they carry no fraction.
    auto events = sink.events();
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) EXPECT_FALSE(e.progress) << "no length, no fraction";
}

TEST(DownloadPayload, ABodyWithoutLengthUnderTheLimitIsKeptWhole) {
    // The two ways an HTTP/1.1 body can end without an announced length: a final chunk, or the
    // server closing the connection.
    for (std::string rules : {"/f/body=3000000,chunked=1", "/f/body=3000000,close=1"}) {
        DownloadBase base(server() + rules);
        auto payload = download_payload(nullptr);
        ASSERT_TRUE(payload) << rules << ": " << payload.error().text();
        EXPECT_EQ(payload->bytes.size(), 3000000u);
        EXPECT_TRUE(matches_generated_pattern(payload->bytes));
    }
}

TEST(DownloadPayload, ProgressIsReportedAtMostOncePer16Milliseconds) {
    // 1 MiB in 1 KiB pieces with a pause after each: many more chunks than reports.
    DownloadBase base(server() + "/f/body=1048576,chunk=1024,delay_ms=1");
    RecordingSink sink;
    auto started = std::chrono::steady_clock::now();
    auto payload = download_payload(&sink);
    auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(payload) << payload.error().text();
    auto events = sink.events();
    // The body is 1024 pieces with a pause of 1 ms after each, so the download lasts about a
    // second or more, room for some 60 reports. Demanding ten keeps the spacing checks below from
    // passing on a handful of events.
    ASSERT_GE(events.size(), 10u) << "the download took " << elapsed / 1ms << " ms";
    // Reports 16 ms apart fit this often into the download's time, whatever the chunks.
    EXPECT_LE(events.size(), static_cast<std::size_t>(elapsed / 16ms) + 1);
    // Chunks arrive about 1 ms apart; the margin below 16 ms absorbs the delay between the
    // report and its arrival here on a busy machine.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_GE(events[i].at - events[i - 1].at, 5ms) << "reports " << i - 1 << " and " << i;
    // 0.05 + 0.75 x received / total in single precision, within the download's share.
    for (const auto& e : events) {
        ASSERT_TRUE(e.progress);
        // Strictly above 0.05, because a report follows received bytes: after the first 1024 of
        // 1048576 the value is already about 0.0507.
        EXPECT_GT(*e.progress, 0.05f);
        EXPECT_LE(*e.progress, 0.8f);
    }
}

TEST(DownloadPayload, WithoutAWindowReportsAreLinesOnStandardError) {
    DownloadBase base(server() + "/f/body=262144,chunk=1024,delay_ms=1");
    // The capture has to be in place before the download starts, as the lines are written while it
    // runs.
    test::LogLines log;
    ASSERT_TRUE(download_payload(nullptr));
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // Without a sink each report is just the stage name, with no fraction.
    for (const auto& line : lines) EXPECT_EQ(line, "[installer] Downloading Zelvar\n");
}

TEST(FetchSignature, TakesTheSignatureFromThePayloadUrlNotFromWhereARedirectLed) {
    // The payload is redirected to a mirror on another port, which holds no signature files.
    DownloadBase base(server() + "/f/redirect=mirror,on=.zip");
    // The rule is limited to paths ending in .zip, so the request for the .zip.sig file is not
    // redirected.
    auto payload = download_payload(nullptr);
    ASSERT_TRUE(payload) << payload.error().text();
    // The payload keeps the URL that was requested, not the mirror's. fetch_signature builds its
    // address from this one.
    EXPECT_EQ(payload->url, server() + "/f/redirect=mirror,on=.zip" + PAYLOAD_PATH);
    auto signature = fetch_signature(payload->url);
    ASSERT_TRUE(signature) << signature.error().text();
    EXPECT_TRUE(verify_payload_signature(payload->bytes, *signature, this_release(payload->url)));
}

TEST(FetchSignature, AnythingButA2xxIsAMissingSignature) {
    struct Case { std::string rules; std::string status; };
    const Case cases[] = {
        {"/f/status=404", "404 Not Found"},
        {"/f/status=500", "500 Internal Server Error"},
        {"/f/status=302", "302 Found"},  // below 400, yet not a signature
        {"/f/status=304", "304 Not Modified"},
    };
    for (const auto& c : cases) {
        const std::string payload_url = server() + c.rules + PAYLOAD_PATH;
        auto signature = fetch_signature(payload_url);
        ASSERT_FALSE(signature) << c.rules;
        EXPECT_EQ(signature.error().text(), missing_signature(c.status, payload_url + ".sig"));
        // The status is part of a single message and not a cause beneath it.
        EXPECT_EQ(signature.error().depth(), 1u);
    }
}

TEST(FetchSignature, TransportFailuresHaveTheirContexts) {
    // Nothing is expected to listen on port 1, so the connection itself fails and no response
    // exists.
    const std::string refused = "https://localhost:1" + PAYLOAD_PATH;
    auto sent = fetch_signature(refused);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().outermost(), "fetch signature from " + refused + ".sig");
    // Only the part up to the cause is fixed here; the text after it comes from the transport.
    EXPECT_NE(sent.error().text().find(": error sending request for url (" + refused + ".sig): "), std::string::npos)
        << sent.error().text();

    // 400 bytes are announced and 100 sent, so the failure falls in the body and reports 300
    // remaining.
    const std::string cut = server() + "/f/body=100,length=400" + PAYLOAD_PATH;
    auto body = fetch_signature(cut);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().text(), "read signature response body: request or response body error for url (" + cut +
                                       ".sig): transfer closed with 300 bytes remaining to read");
}

TEST(FetchSignature, ASignatureFileIsAtMost64KiB) {
    struct Case { std::string rules; bool kept; };
    // 65536 bytes are exactly 64 KiB and still accepted; one more is refused, whether the length
    // is announced, left out by chunking, or the body never ends. The endless body without a
    // length shows that reading stops at the limit instead of waiting for the end.
    const Case cases[] = {
        {"/f/body=65536,on=.sig", true},
        {"/f/body=65537,on=.sig", false},
        {"/f/body=65537,chunked=1,on=.sig", false},
        {"/f/endless=1,on=.sig", false},
        {"/f/endless=1,length=65537,on=.sig", false},
    };
    for (const auto& c : cases) {
        auto signature = fetch_signature(server() + c.rules + PAYLOAD_PATH);
        if (c.kept) {
            ASSERT_TRUE(signature) << c.rules << ": " << signature.error().text();
            // The length is passed explicitly because the literal starts with a NUL, which would
            // otherwise make an empty string.
            EXPECT_EQ(signature->substr(0, 3), std::string("\x00\x01\x02", 3)) << c.rules;
        } else {
            ASSERT_FALSE(signature) << c.rules;
            EXPECT_EQ(signature.error().text(), "signature file is larger than 64 KiB") << c.rules;
        }
    }
}

TEST(FetchSignature, ReturnsTheBodyAsTextWithInvalidBytesReplaced) {
    // The generated pattern holds bytes 0x80 to 0xFA, which are not UTF-8 on their own.
    auto signature = fetch_signature(server() + "/f/body=300,on=.sig" + PAYLOAD_PATH);
    ASSERT_TRUE(signature) << signature.error().text();
    EXPECT_EQ(signature->substr(0, 3), std::string("\x00\x01\x02", 3));
    // These three bytes are U+FFFD, the replacement character, in UTF-8. They do not include 0x80,
    // so finding that byte below would mean that an invalid one was passed through.
    EXPECT_NE(signature->find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(signature->find('\x80'), std::string::npos);
    // An empty payload is enough, since the expected refusal concerns the form of the signature
    // text and not the bytes it signs.
    auto verified = verify_payload_signature({}, *signature, ExpectedRelease::payload_file());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().outermost(), "signature file is neither a minisign block nor base64");
}

}  // namespace
}  // namespace zelvar
