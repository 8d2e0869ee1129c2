// The download buffer: the bytes kept and their digest must be exactly what was appended,
// however the body arrives, while a helper thread readies pages ahead of the writer and
// digests behind it.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/minisign.h"
#include "net/payload_buffer.h"
#include "net/page_readying_digester.h"

namespace zelvar {
namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Bytes that are never zero: a page readied after the writer had written it would show as a
// zero where the body has none.
std::vector<std::uint8_t> body_of(std::size_t size) {
    std::vector<std::uint8_t> body(size);
    std::uint32_t x = 2463534242u;
    for (auto& b : body) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(1 + x % 255);
    }
    return body;
}

minisign::Digest digest_of(std::span<const std::uint8_t> bytes) {
    minisign::StreamingDigest digest;
    digest.update(bytes);
    return digest.finish();
}

struct Arrival {
    std::string name;
    std::size_t size;
    std::optional<std::size_t> announced;  // Content-Length, when the server states one
    std::vector<std::size_t> chunks;       // piece sizes, used in turn
    bool pauses = false;                   // a slow server: the helper runs out of work now and then
};

class PayloadBufferArrivals : public ::testing::TestWithParam<Arrival> {};

TEST_P(PayloadBufferArrivals, KeepsExactlyTheBytesAppendedAndTheirDigest) {
    const Arrival& a = GetParam();
    const auto body = body_of(a.size);
    // Several rounds: a race between the two threads would not show every time.
    for (int round = 0; round < 3; ++round) {
        PayloadBuffer buffer;
        if (a.announced) {
            ASSERT_TRUE(buffer.reserve(*a.announced));
        }
        std::size_t at = 0;
        for (std::size_t piece = 0; at < body.size(); ++piece) {
            const std::size_t n = std::min(a.chunks[piece % a.chunks.size()], body.size() - at);
            ASSERT_TRUE(buffer.append(std::span(body).subspan(at, n)));
            at += n;
            if (a.pauses && piece % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        auto received = buffer.take();
        ASSERT_EQ(received.bytes.size(), body.size());
        EXPECT_TRUE(received.bytes == body) << "round " << round;
        EXPECT_EQ(received.blake2b, digest_of(body)) << "round " << round;
    }
}

const std::vector<std::size_t> CURL_CHUNKS = {16384};
const std::vector<std::size_t> MIXED_CHUNKS = {1, 16384, 3, 65537, 4096, 300001, 7919};

INSTANTIATE_TEST_SUITE_P(
    Bodies, PayloadBufferArrivals,
    ::testing::Values(
        // Past the helper's lead, ending inside a block and inside a page.
        Arrival{"AnnouncedLongerThanTheLead", 40 * MiB + 4097, 40 * MiB + 4097, CURL_CHUNKS},
        Arrival{"AnnouncedInPiecesOfEverySize", 9 * MiB + 77, 9 * MiB + 77, MIXED_CHUNKS},
        Arrival{"AnnouncedArrivingSlowly", 12 * MiB + 1, 12 * MiB + 1, CURL_CHUNKS, true},
        // More than announced: the buffer must grow, so the helper stops and hands over.
        Arrival{"LongerThanAnnounced", 10 * MiB + 5, 6 * MiB, MIXED_CHUNKS},
        Arrival{"ShorterThanAnnounced", 5 * MiB, 8 * MiB, CURL_CHUNKS},
        // No length stated (chunked): no helper, the buffer grows as bytes come.
        Arrival{"NoLengthStated", 9 * MiB + 3, std::nullopt, MIXED_CHUNKS},
        Arrival{"AnnouncedButSmall", 100 * 1024 + 1, 100 * 1024 + 1, MIXED_CHUNKS},
        Arrival{"Empty", 0, 0, CURL_CHUNKS}),
    [](const auto& info) { return info.param.name; });

std::size_t working_set() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

// A server may announce far more than it sends (or fail early): the memory in use follows the
// bytes received, with the helper at most its lead ahead, and giving up stops the helper.
TEST(PayloadBuffer, ReadiesNoFurtherThanItsLeadPastTheBytesReceived) {
    const auto body = body_of(8 * MiB);
    const std::size_t before = working_set();
    PayloadBuffer buffer;
    ASSERT_TRUE(buffer.reserve(512 * MiB));
    ASSERT_TRUE(buffer.append(std::span(body)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // time enough to ready far more
    const auto grown = static_cast<long long>(working_set()) - static_cast<long long>(before);
    EXPECT_LE(grown, static_cast<long long>(body.size() + PageReadyingDigester::READY_LEAD + 16 * MiB)) << grown / MiB << " MiB";
}

// The helper hands blocks over one at a time while the writer may be taking them itself:
// every byte written stays as written even when the writer runs into blocks being readied.
TEST(PageReadyingDigester, WriterAndHelperNeverWriteTheSameByte) {
    constexpr std::size_t size = 24 * MiB + 123;
    const auto body = body_of(size);
    std::vector<std::uint8_t> memory(size);
    PageReadyingDigester helper(memory.data(), size);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(PageReadyingDigester::BLOCK_BYTES / 3 + 1, size - at);
        helper.before_write(at + n);
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), n, memory.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
        helper.written(at);
    }
    auto digest = helper.finish();
    EXPECT_TRUE(memory == body);
    EXPECT_EQ(digest.finish(), digest_of(body));
}

}  // namespace
}  // namespace zelvar
