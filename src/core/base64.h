// Standard base64 (RFC 4648 alphabet, "=" padding required), decoded by libsodium.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

// The decoded bytes, or a text that says where the input stops being base64. Nothing is
// skipped: white space and line breaks inside the text make it invalid.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace zelvar
