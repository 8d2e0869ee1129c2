// The CA bundle stored compressed in the program: it unpacks to the very bundle the build
// named, and a cut or mis-sized stream is refused rather than handed to TLS.
#include <gtest/gtest.h>
#include <mbedtls/error.h>
#include <mbedtls/x509_crt.h>

#include <span>
#include <string>
#include <string_view>

#include "core/sha256.h"
#include "net/ca_bundle.h"
#include "net/ca_bundle_data.h"
#include "core/embedded_brotli.h"
#include "win/file_contents.h"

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

// The TLS library's answer to one PEM certificate: 0 when it loads, else its error text.
std::string load_root(std::string_view pem) {
    const std::string text(pem);  // the parser wants the terminating NUL counted
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    int rc = mbedtls_x509_crt_parse(&crt, reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1);
    mbedtls_x509_crt_free(&crt);
    if (rc == 0) return "0";
    char reason[200];
    mbedtls_strerror(rc, reason, sizeof reason);
    return reason;
}

// Release builds embed Debian's roots, and the TLS library is built with only the algorithms
// and curves that a client of today's servers needs. A root it cannot load is left out of the
// trust store without a word, and every server that chains to it is then refused: each root
// must load on its own.
TEST(CaBundle, TheTlsLibraryLoadsEveryRootThatReleasesEmbed) {
    auto bundle = win::read_whole_file("C:\\zt\\data\\release-ca-bundle.pem");
    ASSERT_TRUE(bundle) << bundle.error().text();
    constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view END = "-----END CERTIFICATE-----";
    std::size_t roots = 0;
    for (std::size_t pos = bundle->find(BEGIN); pos != std::string::npos; pos = bundle->find(BEGIN, pos)) {
        const std::size_t end = bundle->find(END, pos);
        ASSERT_NE(end, std::string::npos) << "a certificate without its end line";
        const std::string_view pem = std::string_view(*bundle).substr(pos, end + END.size() - pos);
        EXPECT_EQ(load_root(pem), "0") << "root " << roots + 1 << " of the release bundle:\n" << pem;
        ++roots;
        pos = end;
    }
    EXPECT_GT(roots, 100u) << "the release bundle holds too few roots to be Debian's";
}

// The check above can fail: a root on a curve the library leaves out (brainpoolP256r1) is
// refused by the same call.
TEST(CaBundle, ARootOnACurveTheLibraryLeavesOutIsRefused) {
    constexpr std::string_view BRAINPOOL_ROOT =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBtzCCAV6gAwIBAgIUQZU+GZegJkj/qyTFn49GZCttCjowCgYIKoZIzj0EAwIw\n"
    "MDEuMCwGA1UEAwwlUm9vdCBvbiBhIGN1cnZlIHRoZSBjbGllbnQgbGVhdmVzIG91\n"
    "dDAgFw0yNjEyMTQwNzAwNDlaGA8yMTI2MTEyMDA3MDA0OVowMDEuMCwGA1UEAwwl\n"
    "Um9vdCBvbiBhIGN1cnZlIHRoZSBjbGllbnQgbGVhdmVzIG91dDBaMBQGByqGSM49\n"
    "AgEGCSskAwMCCAEBBwNCAAQCkkFr4UIrWaiHPToTpz0r+oVygqNZ/xJeqH/N6p73\n"
    "pg80FGiLqAkGll1pXq+nz/oYPx7HMCSxFD/Vrj2tDbbGo1MwUTAdBgNVHQ4EFgQU\n"
    "SgBM7egU0U+6V7ShPYuh6Qqohr8wHwYDVR0jBBgwFoAUSgBM7egU0U+6V7ShPYuh\n"
    "6Qqohr8wDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiAoytcFAfbr\n"
    "HnnEmNr3X0fSQOqazdKWlJnmKyMLlu85BwIgQ5C6XX46huW0o2PrjxCzmjgtOMpz\n"
    "Fow9mAcbNFGLQZw=\n"
    "-----END CERTIFICATE-----\n";
    EXPECT_NE(load_root(BRAINPOOL_ROOT), "0");
}

}  // namespace
}  // namespace zelvar
