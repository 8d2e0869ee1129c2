/*
 * Serves the page's files from data built into the program. embedded_asset finds a file by its
 * exact path and decompresses it; for the page itself it also writes one nonce into both the HTML
 * and the content security policy, and adds the bridge source to the policy. The nonce and the
 * source are checked before either text is changed, since they are inserted without escaping.
 */
#include "window/embedded_content.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/base64.h"
#include "core/embedded_brotli.h"
#include "window/embedded_content_data.h"

namespace zelvar {
namespace {

constexpr std::string_view PAGE_PATH = "/index.html";

// A nonce goes into a header and an attribute: base64 (either alphabet) and nothing else.
bool usable_nonce(std::string_view nonce) {
    // The body must be followed by at most two "=". For 16 random bytes the text has 24 characters
    // and ends in "==": body_end is 21, and 24 - 21 - 1 = 2 passes. Text made only of "=" has no
    // body and is refused.
    if (nonce.empty() || nonce.size() > 128) return false;
    const auto body_end = nonce.find_last_not_of('=');
    if (body_end == std::string_view::npos || nonce.size() - body_end - 1 > 2) return false;
    return std::all_of(nonce.begin(), nonce.begin() + body_end + 1, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/' || c == '-' || c == '_';
    });
}

// One source expression: printable ASCII without blanks, quotes or the policy's separators.
bool usable_source(std::string_view source) {
    // Empty text passes and stands for no bridge source. Blanks and separators are refused because
    // they would start another source or directive in the policy; quotes rule out keywords such as
    // 'self'.
    return source.size() <= 256 && std::all_of(source.begin(), source.end(), [](char c) {
               return c > ' ' && c < 0x7f && c != ';' && c != ',' && c != '\'' && c != '"';
           });
}

// Replaces one occurrence only, and returns the text unchanged when the placeholder does not
// occur.
std::string replace_first(std::string text, std::string_view what, std::string_view with) {
    if (const auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

Result<std::string> decompress(const embedded::EmbeddedFile& file) {
    auto out = decode_embedded_brotli({file.stored, file.stored_size}, file.served_size);
    if (!out) return fail("decompress " + std::string(file.path) + ": the embedded data is damaged");
    return std::move(*out);
}

}  // namespace

Result<std::string> new_style_nonce() {
    std::array<unsigned char, 16> bytes{};
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes.data(), ULONG(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is a failure; the bytes are then not used, as they may still be all
    // zero.
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        return fail(std::string("make a style nonce: the system's random generator failed (") + code + ")");
    }
    return encode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::optional<EmbeddedAsset>> embedded_asset(std::string_view path, const PageLoad& load) {
    const auto file = std::find_if(embedded::FILES.begin(), embedded::FILES.end(),
                                   [&](const embedded::EmbeddedFile& f) { return f.path == path; });
    // An unknown path is a success without an asset, which lets the caller tell it from damaged
    // data.
    if (file == embedded::FILES.end()) return std::optional<EmbeddedAsset>{};

    auto bytes = decompress(*file);
    if (!bytes) return fail(bytes.error());
    EmbeddedAsset asset{std::string(file->mime_type), std::move(*bytes), {}};
    // Files other than the page get no policy, and the nonce and source in load are not looked at.
    if (path != PAGE_PATH) return asset;

    std::string nonce = load.nonce;
    // A nonce given by the caller is used as it is; a fresh one is made only when there is none.
    if (nonce.empty()) {
        auto fresh = new_style_nonce();
        if (!fresh) return fail(fresh.error());
        nonce = std::move(*fresh);
    }
    if (!usable_nonce(nonce)) return fail("serve the page: the style nonce is not base64 text");
    if (!usable_source(load.bridge_source)) return fail("serve the page: the bridge source is not one source expression");

    // The page and the policy must carry the same nonce, or the browser would refuse the styles
    // marked with it.
    asset.bytes = replace_first(std::move(asset.bytes), embedded::STYLE_NONCE_PLACEHOLDER, nonce);
    // The blank separates the source from the one before it and is left out together with an empty
    // source.
    std::string policy = replace_first(std::string(embedded::POLICY_TEMPLATE), "{bridge-source}",
                                       load.bridge_source.empty() ? "" : " " + load.bridge_source);
    asset.content_security_policy = replace_first(std::move(policy), "{nonce}", nonce);
    return asset;
}

std::vector<std::string> embedded_paths() {
    std::vector<std::string> paths;
    for (const auto& f : embedded::FILES) paths.emplace_back(f.path);
    return paths;
}

}  // namespace zelvar
