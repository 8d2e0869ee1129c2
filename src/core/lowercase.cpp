#include "core/lowercase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/text.h"

namespace zelvar {
namespace {

struct Run {
    char32_t first, last;
    std::uint8_t step;
    std::int32_t delta;
};

constexpr Run RUNS[] = {
#include "core/lowercase_table.inc"
};

char32_t lower(char32_t c) {
    // Runs are sorted and do not overlap: the last run starting at or before c is the only candidate.
    auto it = std::upper_bound(std::begin(RUNS), std::end(RUNS), c, [](char32_t v, const Run& r) { return v < r.first; });
    if (it == std::begin(RUNS)) return c;
    const Run& r = *std::prev(it);
    if (c > r.last || (c - r.first) % r.step != 0) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

}  // namespace

std::string unicode_lowercase(std::string_view utf8) {
    // Through UTF-16 so that decoding and encoding stay in one place (core/text).
    std::u16string in = to_utf16(utf8);
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        char32_t c = in[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < in.size() && in[i] >= 0xDC00 && in[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i++] - 0xDC00);
        if (c == 0x130) {
            out += u"i\u0307";
            continue;
        }
        c = lower(c);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return to_utf8(out);
}

}  // namespace zelvar
