// The CA bundle stored compressed in the program: it unpacks to the very bundle the build
// named, and a cut or mis-sized stream is refused rather than handed to TLS.
#include <gtest/gtest.h>

#include <span>

#include "core/sha256.h"
#include "install/ca_bundle.h"
#include "install/ca_bundle_data.h"
#include "install/embedded_brotli.h"

namespace zelvar {
namespace {

TEST(CaBundle, UnpacksToTheBundleTheBuildNamed) {
    auto pem = ca_bundle_pem();
    ASSERT_TRUE(pem.has_value()) << pem.error().text();
    EXPECT_EQ(sha256_hex({reinterpret_cast<const unsigned char*>(pem->data()), pem->size()}),
              ZELVAR_CA_BUNDLE_SHA256);
    EXPECT_TRUE(pem->starts_with("-----BEGIN CERTIFICATE-----"));
    EXPECT_LT(ca_bundle_data::STORED.size(), pem->size());
}

TEST(CaBundle, LaterCallsShareTheFirstUnpacking) {
    auto first = ca_bundle_pem();
    auto second = ca_bundle_pem();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->data(), second->data());
}

TEST(EmbeddedBrotli, RefusesCutOrMisSizedStreams) {
    const auto stored = ca_bundle_data::STORED;
    const std::size_t size = ca_bundle_data::PEM_SIZE;
    struct Case {
        const char* what;
        std::span<const unsigned char> stream;
        std::size_t declared;
    };
    const Case cases[] = {
        {"cut short", stored.first(stored.size() - 8), size},
        {"empty", stored.first(0), size},
        {"declared one byte too long", stored, size + 1},
        {"declared one byte too short", stored, size - 1},
    };
    for (const Case& c : cases) EXPECT_FALSE(decode_embedded_brotli(c.stream, c.declared).has_value()) << c.what;
    EXPECT_TRUE(decode_embedded_brotli(stored, size).has_value());
}

}  // namespace
}  // namespace zelvar
