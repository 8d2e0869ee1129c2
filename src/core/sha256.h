// SHA-256 digests (libsodium).
#pragma once
#include <span>
#include <string>

namespace zelvar {

// The digest of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::span<const unsigned char> bytes);

}  // namespace zelvar
