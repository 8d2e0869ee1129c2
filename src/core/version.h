// Setup program versions: three 32-bit numbers, compared numerically.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvar {

using Version = std::array<std::uint32_t, 3>;  // major, minor, patch

// Exactly three "."-separated decimal pieces, each fitting 32 bits, each with at most one
// leading "+"; nothing else (no suffixes, no white space).
std::optional<Version> parse_version(std::string_view text);

// An unsigned 32-bit decimal number with one optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace zelvar
