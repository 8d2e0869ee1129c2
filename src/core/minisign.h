// The minisign formats: public keys and detached signatures, parsed here; the Ed25519 and
// BLAKE2b-512 work is libsodium's.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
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

// BLAKE2b-512 of a message: what the prehashed ("ED") form signs.
using Digest = std::array<std::uint8_t, 64>;

// BLAKE2b-512 taken piece by piece, for a message that arrives in chunks.
class StreamingDigest {
public:
    StreamingDigest();
    StreamingDigest(StreamingDigest&&) noexcept;
    StreamingDigest& operator=(StreamingDigest&&) noexcept;
    ~StreamingDigest();

    void update(std::span<const std::uint8_t> piece);
    // The digest of every piece so far; the state is spent afterwards.
    Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Key id, then the signature over the bytes (or their digest), then the global signature.
// blake2b, when given, is the bytes' digest taken while they arrived: the prehashed form then
// costs one Ed25519 check instead of a pass over the bytes. The legacy form signs the bytes
// themselves and never looks at it.
std::expected<void, VerifyError> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> bytes, const Digest* blake2b = nullptr);

}  // namespace zelvar::minisign
