#include "app/sha256.h"

#include <sodium.h>

namespace zelvar {

std::string sha256_hex(std::span<const unsigned char> bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        out += HEX[b >> 4];
        out += HEX[b & 0x0f];
    }
    return out;
}

}  // namespace zelvar
