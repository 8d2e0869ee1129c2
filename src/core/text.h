// Text helpers shared by every module: UTF-8 inside, UTF-16 at the Win32 boundary.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::u16string_view wide);
// UTF-16 to UTF-8; none when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::u16string_view wide);
// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string to_utf16(std::string_view utf8);

// True for code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// Removes leading and trailing Unicode white space.
std::string trim(std::string_view text);

// ASCII-only case-insensitive comparison.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The text in double quotes, as it is (callers make sure it holds no quote).
std::string in_quotes(std::string_view text);

// The text in double quotes, with backslashes, quotes and line breaks escaped by a backslash.
std::string quoted_escaped(std::string_view text);

// Every occurrence of "{version}" replaced by the version text, left to right.
std::string fill_version(std::string_view url_template, std::string_view version);

}  // namespace zelvar
