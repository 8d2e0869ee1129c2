/*
 * Converts between UTF-8 and UTF-16 and does small jobs on UTF-8 text such as trimming, quoting
 * and filling in a version. The two decoders take an index by reference and move it forward by at
 * least one unit, so loops that run until the index reaches the end always finish; they must not
 * be called with the index already there. Broken input decodes as U+FFFD and the loop goes on,
 * except in to_utf8_strict, which gives up.
 */
#include "core/text.h"

#include <cstdint>

namespace zelvar {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate, which next_utf16 ensures; nothing is
// checked here. Example: U+20AC takes the three-byte case and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-16 code point at i; sets ok=false for an unpaired surrogate.
char32_t next_utf16(std::u16string_view s, std::size_t& i, bool& ok) {
    char16_t u = s[i++];
    ok = true;
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i] - 0xDC00);
            ++i;
            return c;
        }
        // Only the lone high half has been consumed, so the next unit is decoded on its own.
        ok = false;
        return REPLACEMENT;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
        ok = false;
        return REPLACEMENT;
    }
    return u;
}

// Decodes one UTF-8 code point at i; invalid or overlong input gives U+FFFD.
char32_t next_utf8(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; min = 0x10000; }
    else return REPLACEMENT;
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, since it may start the next character:
        // E2 82 41 gives U+FFFD and then A.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return REPLACEMENT;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // The minimum for each length catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return REPLACEMENT;
    return c;
}

}  // namespace

std::string to_utf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        bool ok;
        append_utf8(out, next_utf16(wide, i, ok));
    }
    return out;
}

std::optional<std::string> to_utf8_strict(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size();) {
        bool ok;
        char32_t c = next_utf16(wide, i, ok);
        if (!ok) return std::nullopt;
        append_utf8(out, c);
    }
    return out;
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    // An upper bound: even a four-byte sequence yields only two units, and a broken byte yields
    // one.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = next_utf8(utf8, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view text) {
    // Starting values mean that nothing was found, so empty or all-blank text ends with begin >=
    // end. One forward pass notes the start of the first non-blank character and the end of the
    // latest: "  a b " gives 2 and 5. Invalid bytes count as non-blank and are copied unchanged.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        if (!is_unicode_white_space(next_utf8(text, i))) {
            if (begin == text.size()) begin = at;
            end = i;
        }
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string quoted_escaped(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

std::string fill_version(std::string_view url_template, std::string_view version) {
    constexpr std::string_view placeholder = "{version}";
    std::string out;
    std::size_t from = 0;
    // The search resumes after the placeholder in the template, not in the output, so a version
    // text that itself contains "{version}" is not expanded again.
    for (std::size_t at; (at = url_template.find(placeholder, from)) != std::string_view::npos;) {
        out.append(url_template.substr(from, at - from));
        out.append(version);
        from = at + placeholder.size();
    }
    out.append(url_template.substr(from));
    return out;
}

}  // namespace zelvar
