/*
 * Converts between UTF-8 and Win32 wide text by viewing wchar_t units as char16_t and leaving the
 * conversion to the core text functions.
 */
#include "win/unicode.h"

#include "core/text.h"

namespace zelvar::win {

// The casts below depend on this: with wider units they would misread the text.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring wide(std::string_view utf8) {
    std::u16string u = to_utf16(utf8);
    return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

std::string narrow(std::wstring_view text) {
    return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::optional<std::string> narrow_strict(std::wstring_view text) {
    return to_utf8_strict(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace zelvar::win
