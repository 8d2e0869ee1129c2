// The minisign formats: public keys and detached signatures, parsed here; the Ed25519 and
// BLAKE2b-512 work is libsodium's.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace zelvar::minisign {

// What can go wrong, one kind per text of `error_text`.
enum class VerifyError { invalid_encoding, unsupported_algorithm, different_key, bad_signature };
std::string_view error_text(VerifyError error);

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the bytes
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The base64 line of a public key file: "Ed", key id, Ed25519 key (42 bytes).
std::expected<PublicKey, VerifyError> decode_public_key(std::string_view base64_text);

// A signature file's four lines: untrusted comment, base64 of algorithm + key id + signature,
// "trusted comment: " + comment, base64 of the global signature. A carriage return before a
// line feed is dropped; anything after the fourth line is not read.
std::expected<Signature, VerifyError> parse_signature(std::string_view text);

// Key id, then the signature over the bytes (or their digest), then the global signature.
std::expected<void, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> bytes);

}  // namespace zelvar::minisign
