// Requests whose peer goes silent end with an error after the silence limit, through the
// callers' own chains; a transfer that keeps moving, however slowly, is never cut.
// CTest runs the tables at a small ZELVAR_TIME_SCALE and one stall at the real 120 seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/time_scale.h"
#include "net/download.h"
#include "net/net_support.h"

namespace zelvar {
namespace {

using Clock = std::chrono::steady_clock;
using test::DownloadBase;
using test::PAYLOAD_PATH;
using test::server;

const std::string SILENCE = "no data received for 120 seconds";
constexpr double NOMINAL_LIMIT_SECONDS = 120;

double limit_seconds() { return scaled_seconds(NOMINAL_LIMIT_SECONDS); }

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the silence falls, and so which chain the failure takes.
enum class Where { payload_head, payload_body, signature_head, signature_body };

std::string expected_chain(Where where, const std::string& payload_url, const std::string& failing_url) {
    const std::string sig_url = payload_url + ".sig";
    switch (where) {
        case Where::payload_head:
            return "GET " + payload_url + ": error sending request for url (" + failing_url + "): " + SILENCE;
        case Where::payload_body:
            return "read response chunk: request or response body error for url (" + failing_url + "): " + SILENCE;
        case Where::signature_head:
            return "fetch signature from " + sig_url + ": error sending request for url (" + sig_url + "): " + SILENCE;
        case Where::signature_body:
            return "read signature response body: request or response body error for url (" + sig_url + "): " + SILENCE;
    }
    return {};
}

// The download the install runs: payload, then its signature file.
Status download_both(EventSink* window) {
    auto got = download_signed_payload(window);
    if (!got) return fail(std::move(got.error()));
    return {};
}

// Fails the request, checks its chain and how long the silence lasted before it ended.
void expect_stall(const std::string& what, const std::string& base, Where where, std::string failing_url = {}) {
    const std::string payload_url = base + PAYLOAD_PATH;
    if (failing_url.empty()) failing_url = payload_url;
    DownloadBase set_base(base);
    const auto start = Clock::now();
    Status got = download_both(nullptr);
    const double took = seconds_since(start);
    std::printf("[stall] %s: failed after %.2f s (limit %.2f s)\n", what.c_str(), took, limit_seconds());
    ASSERT_FALSE(got) << what;
    EXPECT_EQ(got.error().text(), expected_chain(where, payload_url, failing_url)) << what;
    // Never before the limit; curl looks at the clock about once a second, Wine adds its share.
    EXPECT_GE(took, limit_seconds()) << what;
    EXPECT_LT(took, limit_seconds() + 6) << what;
}

TEST(StallLimit, APeerThatFallsSilentEndsTheRequestWithItsCallersChain) {
    ASSERT_LT(limit_seconds(), 10) << "the table runs with a small ZELVAR_TIME_SCALE (CTest sets it)";
    const std::string silent = "https://localhost:" + test::silent_port();
    const std::string mirror = "https://localhost:" + test::mirror_port();
    struct Case { std::string what; std::string base; Where where; std::string failing_url; };
    const Case cases[] = {
        {"connection accepted, no TLS handshake", silent, Where::payload_head, ""},
        {"request read, never answered", server() + "/f/stall_head=1", Where::payload_head, ""},
        {"head sent, no body byte", server() + "/f/stall=0", Where::payload_body, ""},
        {"silent in the middle of the body", server() + "/f/body=3000000,stall=1500000", Where::payload_body, ""},
        {"silent after a redirect", server() + "/f/redirect=mirror/f/stall_head=1", Where::payload_head,
         mirror + "/f/stall_head=1" + PAYLOAD_PATH},
        {"signature request never answered", server() + "/f/stall_head=1,on=.sig", Where::signature_head, ""},
        {"signature body stops", server() + "/f/body=200,stall=100,on=.sig", Where::signature_body, ""},
    };
    for (const auto& c : cases) expect_stall(c.what, c.base, c.where, c.failing_url);
}

// Each pause is well below the limit while the whole takes longer than the limit.
TEST(StallLimit, ATransferThatKeepsMovingIsNeverCut) {
    ASSERT_LT(limit_seconds(), 10) << "the table runs with a small ZELVAR_TIME_SCALE (CTest sets it)";
    const long pause_ms = static_cast<long>(limit_seconds() * 1000 / 4);
    const long head_pause_ms = static_cast<long>(limit_seconds() * 1000 * 0.6);
    struct Case { std::string what; std::string base; std::size_t size; };
    const Case cases[] = {
        {"a byte every quarter of the limit",
         server() + "/f/body=10,chunk=1,delay_ms=" + std::to_string(pause_ms) + ",on=.zip", 10},
        {"two slow heads along a redirect",
         server() + "/f/redirect=mirror,delay_head_ms=" + std::to_string(head_pause_ms) +
             "/f/delay_head_ms=" + std::to_string(head_pause_ms) + ",body=5000",
         5000},
    };
    for (const auto& c : cases) {
        DownloadBase base(c.base);
        const auto start = Clock::now();
        auto payload = download_payload(nullptr);
        const double took = seconds_since(start);
        std::printf("[stall] %s: completed after %.2f s (limit %.2f s)\n", c.what.c_str(), took, limit_seconds());
        ASSERT_TRUE(payload) << c.what << ": " << payload.error().text();
        EXPECT_EQ(payload->bytes.size(), c.size) << c.what;
        EXPECT_GT(took, limit_seconds()) << c.what << ": not slower than the limit, so it proves nothing";
    }
}

// The real length, once: a body that stops after its head.
TEST(StallLimitFullLength, AStalledDownloadFailsAfter120Seconds) {
    ASSERT_EQ(limit_seconds(), NOMINAL_LIMIT_SECONDS) << "runs without ZELVAR_TIME_SCALE (CTest unsets it)";
    expect_stall("full length, body stops", server() + "/f/body=3000000,stall=1500000", Where::payload_body);
}

}  // namespace
}  // namespace zelvar
