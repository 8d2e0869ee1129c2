/*
 * Hashes the bytes in one libsodium call and returns the digest as text.
 */
#include "core/sha256.h"

#include <sodium.h>

namespace zelvar {

std::string sha256_hex(std::span<const unsigned char> bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    // Two digits per byte and the terminating zero: 65 characters.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

}  // namespace zelvar
