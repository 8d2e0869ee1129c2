// Brotli streams compiled into the program (the page's files, the CA bundle).
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace zelvar {

// The stream decoded in one pass; none when it is damaged or does not decode to exactly
// decoded_size bytes.
std::optional<std::string> decode_embedded_brotli(std::span<const unsigned char> stored, std::size_t decoded_size);

}  // namespace zelvar
