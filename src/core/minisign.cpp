/*
 * Turns minisign text into fixed-size keys and signatures, and checks them against a message with
 * libsodium. The two decoders test every length before they copy a byte, so a value they return is
 * completely filled. verify then compares the key ids, checks the signature over the message or
 * its digest, and last checks the global signature over the trusted comment, stopping at the first
 * failure. Parsing alone proves nothing: a trusted comment counts only after verify has succeeded.
 * StreamingDigest lets a caller hash the message while it arrives and hand the result to verify.
 */
#include "core/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base64.h"

namespace zelvar::minisign {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

void ensure_sodium() {
    // Picks the fastest implementations for this processor; safe to call from any thread.
    static const int ready = sodium_init();
    (void)ready;
}

// The next line of text at `pos` (without its line feed or a carriage return before it),
// or none when the text has ended.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
    // A position one past the size marks the end, since the size itself still stands for an empty
    // last line: "a\n" gives "a", then "", then none.
    if (pos > text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
        line = text.substr(pos);
        pos = text.size() + 1;
    } else {
        line = text.substr(pos, end - pos);
        pos = end + 1;
        // Dropped only in this branch, so a last line without a line feed keeps its carriage
        // return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return true;
}

// The caller must have checked that `from` holds at least offset + N bytes.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& from, std::size_t offset) {
    std::memcpy(out.data(), from.data() + offset, N);
}

}  // namespace

std::string_view error_text(VerifyError error) {
    switch (error) {
        case VerifyError::invalid_encoding: return "Invalid encoding in minisign data";
        case VerifyError::unsupported_algorithm:
            return "This signature algorithm is not supported by this implementation";
        case VerifyError::different_key:
            return "The signature was created with a different key than the one provided";
        case VerifyError::bad_signature: return "The signature verification failed";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new enumerator is not handled above.
    return "The signature verification failed";
}

std::expected<PublicKey, VerifyError> decode_public_key(std::string_view base64_text) {
    auto bin = decode_base64(base64_text);
    // 2 algorithm bytes + 8 of key id + 32 of key = 42, hence the offsets 2 and 10 below. The
    // length must be tested before the first two bytes are read.
    if (!bin || bin->size() != 42) return std::unexpected(VerifyError::invalid_encoding);
    if ((*bin)[0] != 'E' || (*bin)[1] != 'd') return std::unexpected(VerifyError::unsupported_algorithm);
    PublicKey key;
    copy_to(key.key_id, *bin, 2);
    copy_to(key.key, *bin, 10);
    return key;
}

std::expected<Signature, VerifyError> parse_signature(std::string_view text) {
    std::size_t pos = 0;
    std::string_view untrusted, sig_line, trusted, global_line;
    // The || chain reads the lines in order and stops at the first that is not there. A text that
    // ends with the third line's line feed still yields an empty fourth line, which the 64-byte
    // test below refuses.
    if (!next_line(text, pos, untrusted) || !next_line(text, pos, sig_line) || !next_line(text, pos, trusted) ||
        !next_line(text, pos, global_line))
        return std::unexpected(VerifyError::invalid_encoding);
    if (!untrusted.starts_with(UNTRUSTED_PREFIX)) return std::unexpected(VerifyError::invalid_encoding);
    auto bin = decode_base64(sig_line);
    // 2 algorithm bytes + 8 of key id + 64 of signature = 74; the global signature stands alone,
    // without algorithm or key id.
    if (!bin || bin->size() != 74) return std::unexpected(VerifyError::invalid_encoding);
    auto global = decode_base64(global_line);
    if (!global || global->size() != 64) return std::unexpected(VerifyError::invalid_encoding);
    if (!trusted.starts_with(TRUSTED_PREFIX)) return std::unexpected(VerifyError::invalid_encoding);

    Signature sig;
    if ((*bin)[0] == 'E' && (*bin)[1] == 'd') sig.prehashed = false;
    else if ((*bin)[0] == 'E' && (*bin)[1] == 'D') sig.prehashed = true;
    else return std::unexpected(VerifyError::unsupported_algorithm);
    copy_to(sig.key_id, *bin, 2);
    copy_to(sig.signature, *bin, 10);
    // A copy, so the result does not depend on the caller's text. The prefix is cut off because
    // the global signature covers only the words after it.
    sig.trusted_comment = std::string(trusted.substr(TRUSTED_PREFIX.size()));
    copy_to(sig.global_signature, *global, 0);
    return sig;
}

// Defined here so that the header needs no sodium.h. The move operations and the destructor are
// defaulted below it because unique_ptr needs the complete type to delete it.
struct StreamingDigest::State {
    crypto_generichash_state hash;
};

StreamingDigest::StreamingDigest() : state_(std::make_unique<State>()) {
    ensure_sodium();
    // No key. The output length enters into a BLAKE2b hash, so it must be the same 64 bytes that
    // finish asks for.
    crypto_generichash_init(&state_->hash, nullptr, 0, std::tuple_size_v<Digest>);
}
StreamingDigest::StreamingDigest(StreamingDigest&&) noexcept = default;
StreamingDigest& StreamingDigest::operator=(StreamingDigest&&) noexcept = default;
StreamingDigest::~StreamingDigest() = default;

void StreamingDigest::update(std::span<const std::uint8_t> piece) {
    crypto_generichash_update(&state_->hash, piece.data(), piece.size());
}

Digest StreamingDigest::finish() {
    Digest digest;
    crypto_generichash_final(&state_->hash, digest.data(), digest.size());
    return digest;
}

std::expected<void, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> bytes, const Digest* blake2b) {
    ensure_sodium();
    // Neither signature covers the key id; it is a label that lets a wrong key be reported as such
    // instead of as a failed signature.
    if (signature.key_id != key.key_id) return std::unexpected(VerifyError::different_key);

    static_assert(std::tuple_size_v<Digest> == crypto_generichash_BYTES_MAX);
    int bad;
    if (signature.prehashed) {
        Digest digest;
        // A given digest must be that of these same bytes: this branch then does not read them.
        if (blake2b) digest = *blake2b;
        else crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data());
    }
    if (bad != 0) return std::unexpected(VerifyError::bad_signature);

    // The signed message is the 64 signature bytes followed by the comment, so a comment of 20
    // bytes makes 84. This ties the comment to this one signature: it cannot be altered or moved
    // to another.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0)
        return std::unexpected(VerifyError::bad_signature);
    return {};
}

}  // namespace zelvar::minisign
