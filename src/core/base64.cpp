/*
 * Converts between bytes and padded base64 through libsodium. Decoding lets the library judge the
 * text, and only after a refusal does a second pass over the same text work out which message to
 * return.
 */
#include "core/base64.h"

#include <sodium.h>

#include <cstdio>

namespace zelvar {
namespace {

bool is_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string symbol_text(char c) {
    char buf[8];
    // Without the cast, a byte above 0x7F could be sign-extended: 0xE9 would print as 0xFFFFFFE9
    // where char is signed.
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(c));
    return buf;
}

// Names the first thing that makes the text invalid (libsodium only says that it is).
std::string diagnose(std::string_view text) {
    // data ends up as the length without the trailing "=" signs, so a "=" before it stands inside
    // the text.
    std::size_t data = text.size();
    while (data > 0 && text[data - 1] == '=') --data;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i < data) return "invalid padding at offset " + std::to_string(i);
        if (text[i] != '=' && !is_alphabet(text[i]))
            return "invalid symbol " + symbol_text(text[i]) + " at offset " + std::to_string(i);
    }
    if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size());
    // "A===" has data 1 and three padding signs, so it is reported as invalid padding at offset 1.
    if (text.size() - data > 2 || data % 4 == 1) return "invalid padding at offset " + std::to_string(data);
    // What remains is a last symbol whose unused low bits are not zero: "QR==" gives symbol 0x52
    // at offset 1, where "QQ==" would decode.
    return "invalid last symbol " + symbol_text(text[data - 1]) + " at offset " + std::to_string(data - 1);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
    // Four symbols give three bytes; the extra three leave room for a partial group and keep the
    // buffer non-empty for empty text.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // No ignore set and no end pointer: every byte must be part of the encoding.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::unexpected(diagnose(text));
    out.resize(length);
    return out;
}

std::string encode_base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

}  // namespace zelvar
