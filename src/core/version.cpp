/*
 * Parses numbers and versions strictly, giving none instead of a partial result; parse_version
 * cuts at periods and leaves each piece to parse_u32.
 */
#include "core/version.h"

namespace zelvar {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<Version> parse_version(std::string_view text) {
    Version v{};
    std::size_t piece = 0;
    std::size_t start = 0;
    // Runs one step past the text so that its end closes the last piece: "1.2." has an empty third
    // piece, which is refused.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.') continue;
        if (piece == 3) return std::nullopt;
        auto n = parse_u32(text.substr(start, i - start));
        if (!n) return std::nullopt;
        v[piece++] = *n;
        start = i + 1;
    }
    if (piece != 3) return std::nullopt;
    return v;
}

}  // namespace zelvar
