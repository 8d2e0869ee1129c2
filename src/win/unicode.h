// UTF-8 <-> wide text at the Win32 boundary.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvar::win {

std::wstring wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);
// None when the text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view text);

}  // namespace zelvar::win
