/*
 * Decides whether a payload may be installed. The key is decoded first, then the signature text is
 * unwrapped if needed and parsed, the bytes are verified, and the trusted comment is held against
 * the expected release. Both public overloads lead to the same private verify and differ only in
 * whether a ready digest goes along. The first failing stage ends the check with its own error
 * text.
 */
#include "core/payload_signature.h"

#include <string>

#include "core/base64.h"
#include "core/minisign.h"
#include "core/text.h"
#include "core/utf8_check.h"

namespace zelvar {
namespace {

// Serves both a failed signature and a signature for another release; only the reason in the
// middle differs.
Status verification_failed(std::string_view reason) {
    return fail("payload signature verification FAILED: " + std::string(reason) +
                ". The downloaded payload does not match the signature for this version. Refusing to install.");
}

Status verify(std::span<const std::uint8_t> bytes, const minisign::Digest* blake2b, std::string_view signature_text,
              const ExpectedRelease& release, std::string_view public_key) {
    auto key = minisign::decode_public_key(public_key);
    if (!key) return fail("embedded pubkey is malformed: " + std::string(minisign::error_text(key.error())));

    std::string trimmed = trim(signature_text);
    std::string minisign_text;
    // The opening words choose the form. Any other text is taken for base64, and just one layer is
    // removed: parse_signature then demands the same opening words of the decoded text.
    if (trimmed.starts_with("untrusted comment:")) {
        minisign_text = std::move(trimmed);
    } else {
        auto decoded = decode_base64(trimmed);
        if (!decoded)
            return fail(Error::message(decoded.error()).context("signature file is neither a minisign block nor base64"));
        minisign_text.assign(decoded->begin(), decoded->end());
        // Decoded bytes can be anything, and part of the comment may later be quoted in an error
        // text.
        if (auto bad = invalid_utf8_offset(minisign_text))
            return fail(Error::message("invalid UTF-8 sequence at byte offset " + std::to_string(*bad))
                            .context("decoded signature is not text"));
    }

    auto signature = minisign::parse_signature(minisign_text);
    if (!signature)
        return fail("payload signature is malformed: " + std::string(minisign::error_text(signature.error())));

    if (auto ok = minisign::verify(*key, *signature, bytes, blake2b); !ok)
        return verification_failed(minisign::error_text(ok.error()));
    // Only now is the comment the publisher's own word.
    if (auto named = check_named_release(signature->trusted_comment, release); !named)
        return verification_failed(named.error().text());
    return {};
}

}  // namespace

Status verify_payload_signature(std::span<const std::uint8_t> bytes, std::string_view signature_text,
                                const ExpectedRelease& release, std::string_view public_key) {
    // Without a digest, minisign::verify hashes the bytes itself when the signature is prehashed.
    return verify(bytes, nullptr, signature_text, release, public_key);
}

Status verify_payload_signature(std::span<const std::uint8_t> bytes, const minisign::Digest& blake2b,
                                std::string_view signature_text, const ExpectedRelease& release,
                                std::string_view public_key) {
    return verify(bytes, &blake2b, signature_text, release, public_key);
}

}  // namespace zelvar
