// The page's embedded files: every file decompresses to the built original, only embedded
// paths are found, and the page carries its per-load nonce and Content-Security-Policy.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/sha256.h"
#include "window/embedded_content.h"
#include "window/embedded_content_digests.h"

namespace zelvar {
namespace {

using embedded_for_tests::DIGESTS;

// The zelvar:: qualifier is needed: an unqualified name would find this function first and hide
// the one that takes bytes.
std::string sha256_hex(const std::string& bytes) {
    return zelvar::sha256_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

// A policy names a hash as padded base64 of the raw digest, not of its hex text. The buffer size
// from the macro includes the terminating NUL, so the array can be returned as a string.
std::string sha256_base64(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return b64;
}

// The length check comes first because the unsigned subtraction would wrap around for a text
// shorter than the ending.
bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The result has two layers: an error outside, and inside an empty optional for a path that is not
// embedded. Both are reported as test failures, and an empty asset is returned so that the caller
// can carry on without dereferencing nothing.
EmbeddedAsset served(std::string_view path, const PageLoad& load = {"bm9uY2Ux", ""}) {
    auto asset = embedded_asset(path, load);
    EXPECT_TRUE(asset.has_value()) << (asset ? "" : asset.error().text());
    EXPECT_TRUE(asset && asset->has_value()) << path << " is not embedded";
    return asset && *asset ? **asset : EmbeddedAsset{};
}

// The text of the page's one inline style element.
std::string inline_style(const std::string& html) {
    // The search for '>' skips the tag's attributes, so the nonce does not become part of the
    // returned text.
    const auto open = html.find("<style");
    const auto body = html.find('>', open) + 1;
    return html.substr(body, html.find("</style>", body) - body);
}

// The total of seven and the counts by type, 1 + 1 + 3 + 1 plus the page, leave no room for a
// stray file. The page must also come first: a later test takes index 1 as a file that is not the
// page.
TEST(EmbeddedContent, HoldsThePageItsScriptStyleSheetThreeFontsAndTheScreenshot) {
    const auto paths = embedded_paths();
    ASSERT_EQ(paths.size(), 7u);
    EXPECT_EQ(paths.front(), "/index.html");
    const auto count = [&](std::string_view ext) {
        return std::count_if(paths.begin(), paths.end(), [&](const std::string& p) {
            return p.starts_with("/assets/") && ends_with(p, ext);
        });
    };
    EXPECT_EQ(count(".js"), 1);
    EXPECT_EQ(count(".css"), 1);
    EXPECT_EQ(count(".woff2"), 3);
    EXPECT_EQ(count(".webp"), 1);
    // Font names are matched by their start, leaving the rest of the file name open.
    for (const char* font : {"/assets/outfit-latin-", "/assets/unbounded-latin-", "/assets/jetbrains-mono-latin-"}) {
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [&](const std::string& p) { return p.starts_with(font); }), 1)
            << font;
    }
}

TEST(EmbeddedContent, EveryFileDecompressesToTheBuiltOriginalWithItsType) {
    const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
        {".woff2", "font/woff2"}, {".webp", "image/webp"},
    };
    // With equal counts, and digests that each name a different path, no embedded file can escape
    // the loop.
    ASSERT_EQ(std::size(DIGESTS), embedded_paths().size());
    for (const auto& original : DIGESTS) {
        SCOPED_TRACE(std::string(original.path));
        auto asset = served(original.path);
        // The page's nonce placeholder is replaced per load; every other byte is the original.
        if (original.path == "/index.html") {
            EXPECT_EQ(asset.bytes.find("__ZELVAR_STYLE_NONCE__"), std::string::npos);
            const auto at = asset.bytes.find("bm9uY2Ux");
            ASSERT_NE(at, std::string::npos);
            // The digest was taken with the placeholder in place, so the 8-character nonce is
            // swapped back before size and hash are compared. Just the first occurrence is
            // restored: a nonce inserted anywhere else would make the hash differ.
            asset.bytes.replace(at, 8, "__ZELVAR_STYLE_NONCE__");
        }
        EXPECT_EQ(asset.bytes.size(), original.size);
        EXPECT_EQ(sha256_hex(asset.bytes), original.sha256_hex);
        const auto type = std::find_if(std::begin(types), std::end(types),
                                       [&](const auto& t) { return ends_with(original.path, t.first); });
        ASSERT_NE(type, std::end(types));
        EXPECT_EQ(asset.mime_type, type->second);
        if (original.path != "/index.html") {
            EXPECT_EQ(asset.content_security_policy, "");
        }
        if (ends_with(original.path, ".woff2")) {
            EXPECT_TRUE(asset.bytes.starts_with("wOF2"));
        }
        if (ends_with(original.path, ".webp")) {
            // A WebP file is a RIFF container: four bytes of "RIFF" and a four-byte size come
            // before the format name at offset 8.
            EXPECT_EQ(asset.bytes.substr(8, 4), "WEBP");
        }
    }
}

TEST(EmbeddedContent, ThePageNamesOnlyFilesThatAreEmbedded) {
    const auto html = served("/index.html").bytes;
    const auto paths = embedded_paths();
    int named = 0;
    for (const auto& path : paths) {
        if (path == "/index.html") continue;
        // The page links relative to itself, so "/assets/x.js" is looked for as "./assets/x.js"
        // with its quotes. Fonts and the screenshot are embedded but not named this way in the
        // HTML.
        if (html.find("\"." + path + "\"") != std::string::npos) ++named;
    }
    EXPECT_EQ(named, 2) << "the script and the style sheet are named by the page";
    EXPECT_NE(html.find("data-app-theme=\"zelvarv3\""), std::string::npos);
    EXPECT_NE(html.find("<title>Zelvar Setup</title>"), std::string::npos);
    EXPECT_NE(inline_style(html).find("#14121c"), std::string::npos);
}

// Paths are compared exactly, with no case folding, query removal or ".." resolution. An unknown
// path is a successful lookup with an empty result, not an error, hence the two separate checks.
TEST(EmbeddedContent, AnyOtherPathIsNotFound) {
    for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.html?x=1", "/index.html#top",
                             "/icons/32x32.png", "/assets/", "/assets/../index.html", "//index.html",
                             "/index.html/", "\\index.html"}) {
        auto asset = embedded_asset(path, {"bm9uY2Ux", ""});
        ASSERT_TRUE(asset.has_value()) << path;
        EXPECT_FALSE(asset->has_value()) << path;
    }
}

TEST(EmbeddedContent, ThePolicyAdmitsTheInlineStyleByHashAndNonce) {
    const PageLoad load{"q1w2e3r4t5y6u7i8o9p0aA==", "http://127.0.0.1:49152"};
    const auto page = served("/index.html", load);
    // The hash covers the text between the style tags as served. The nonce sits in the tag itself,
    // so another load has the same hash, and the second half of this test relies on that.
    const std::string hash = sha256_base64(inline_style(page.bytes));
    // The bridge address belongs in default-src: the policy has no connect-src, and browsers then
    // fall back to default-src for connections.
    EXPECT_EQ(page.content_security_policy,
              "default-src 'self' http://127.0.0.1:49152; "
              "style-src 'self' 'unsafe-inline' 'sha256-" + hash + "' 'nonce-q1w2e3r4t5y6u7i8o9p0aA=='; "
              "script-src 'self'; font-src 'self' data:; img-src 'self' data:; object-src 'none'; "
              "base-uri 'self'; frame-ancestors 'none'");
    EXPECT_NE(page.bytes.find("<style nonce=\"q1w2e3r4t5y6u7i8o9p0aA==\">"), std::string::npos);

    // An empty bridge source must leave no trace, not even a space before the semicolon.
    const auto plain = served("/index.html", {"abc", ""});
    EXPECT_TRUE(plain.content_security_policy.starts_with("default-src 'self'; style-src 'self' 'unsafe-inline' 'sha256-" +
                                                          hash + "' 'nonce-abc'; script-src 'self';"))
        << plain.content_security_policy;
}

TEST(EmbeddedContent, EachLoadWithoutANonceGetsAFreshOne) {
    std::set<std::string> nonces;
    for (int i = 0; i < 3; ++i) {
        const auto page = served("/index.html", {});
        const auto at = page.content_security_policy.find("'nonce-");
        ASSERT_NE(at, std::string::npos);
        // 'nonce- with its opening quote is 7 characters, so the value runs from at + 7 up to the
        // closing quote.
        const auto nonce = page.content_security_policy.substr(at + 7, page.content_security_policy.find('\'', at + 7) - at - 7);
        EXPECT_EQ(nonce.size(), 24u);
        // The tag must carry the same nonce as the policy, or the browser would not match the two.
        EXPECT_NE(page.bytes.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
        nonces.insert(nonce);
    }
    // The set drops duplicates, so three entries mean that the three loads got different nonces.
    EXPECT_EQ(nonces.size(), 3u);
    auto made = new_style_nonce();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->size(), 24u);
}

// Both settings are pasted into the policy, and the nonce into an HTML attribute too. A quote,
// space, semicolon, comma or line break could end the value and start another directive,
// attribute, policy or header. "a===" and "====" fail as base64, which has at most two padding
// signs after real characters. Refusal is an error, unlike the empty result for an unknown path.
TEST(EmbeddedContent, RefusesANonceOrBridgeSourceThatCouldChangeThePolicy) {
    const PageLoad bad[] = {
        {"abc'; script-src *", ""},
        {"abc\" onload=\"x", ""},
        {"abc def", ""},
        {"a===", ""},
        {"====", ""},
        {"abc", "http://127.0.0.1:1; script-src *"},
        {"abc", "'unsafe-inline'"},
        {"abc", "http://a, http://b"},
        {"abc", "http://127.0.0.1:1\r\nX-Other: 1"},
    };
    for (const auto& load : bad) {
        auto page = embedded_asset("/index.html", load);
        EXPECT_FALSE(page.has_value()) << load.nonce << " / " << load.bridge_source;
    }
    // Other files carry no policy, so a load's settings do not matter to them.
    auto css = embedded_asset(embedded_paths()[1], bad[0]);
    // The same load that the page refused is accepted here, and the file must actually be found.
    ASSERT_TRUE(css.has_value());
    EXPECT_TRUE(css->has_value());
}

}  // namespace
}  // namespace zelvar
