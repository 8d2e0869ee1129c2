// Checking bytes that should be UTF-8 text.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

// Offset of the first byte that does not belong to a well-formed UTF-8 sequence, or none.
std::optional<std::size_t> invalid_utf8_offset(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed part replaced by one U+FFFD (the Unicode
// "maximal subpart" rule, as most decoders do it).
std::string utf8_lossy(std::string_view bytes);

}  // namespace zelvar
