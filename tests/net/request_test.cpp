// The one request helper's rules for every caller: the body bound, and memory that runs out
// while a whole body is collected.
#include <gtest/gtest.h>

#include <string>

#include "net/net_support.h"
#include "net/request.h"
#include "support/test_support.h"

namespace zelvar {
namespace {

using test::server;

const std::string TOO_LARGE = "the test body is larger than 64 KiB";

Result<std::vector<std::uint8_t>> get_bounded(const std::string& rules, std::optional<std::uint64_t> bound) {
    return http_get_whole({.url = server() + "/f/" + rules + "/x",
                           .body_context = "read the test body",
                           .max_body_bytes = bound,
                           .body_too_large = TOO_LARGE});
}

// A bound cuts the body off as soon as it is passed, whether the head announced it or the
// bytes show it, and a server that never stops sending meets it within the first bytes.
TEST(HttpRequest, ABodyPastItsBoundIsRefusedWithTheCallersMessage) {
    const std::uint64_t bound = 64 * 1024;
    struct Case { const char* what; std::string rules; std::optional<std::uint64_t> bound; std::optional<std::size_t> kept; };
    const Case cases[] = {
        {"exactly the bound", "body=65536", bound, 65536},
        {"exactly the bound, chunked", "body=65536,chunked=1", bound, 65536},
        {"one byte past, announced", "body=65537", bound, std::nullopt},
        {"an announced length past, the body short", "body=10,length=65537", bound, std::nullopt},
        {"one byte past, chunked", "body=65537,chunked=1", bound, std::nullopt},
        {"one byte past, until the connection closes", "body=65537,close=1", bound, std::nullopt},
        {"a body that never ends", "endless=1", bound, std::nullopt},
        {"a body that never ends, in small pieces", "endless=1,chunk=100", bound, std::nullopt},
        {"a body that never ends after a vast length", "endless=1,length=99999999999", bound, std::nullopt},
        {"no bound", "body=300000", std::nullopt, 300000},
    };
    for (const auto& c : cases) {
        auto body = get_bounded(c.rules, c.bound);
        if (c.kept) {
            ASSERT_TRUE(body) << c.what << ": " << body.error().text();
            EXPECT_EQ(body->size(), *c.kept) << c.what;
        } else {
            ASSERT_FALSE(body) << c.what;
            EXPECT_EQ(body.error().text(), TOO_LARGE) << c.what;
        }
    }
}

TEST(HttpRequest, MemoryThatRunsOutForAWholeBodyIsAnErrorUnderTheBodyContext) {
    test::ScopedMemoryLimit limit(64 * 1024);
    for (std::string rules : {"body=300000", "body=300000,chunked=1"}) {
        auto body = get_bounded(rules, 1 << 20);
        ASSERT_FALSE(body) << rules;
        EXPECT_EQ(body.error().text(), "read the test body: out of memory") << rules;
    }
}

}  // namespace
}  // namespace zelvar
