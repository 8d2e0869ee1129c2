#include "win/long_path.h"

#include <windows.h>

#include "win/unicode.h"

namespace zelvar::win {

std::wstring extended_length_path(std::wstring_view path) {
    std::wstring in(path);
    if (in.starts_with(L"\\\\?\\") || in.starts_with(L"\\\\.\\") || in.starts_with(L"\\??\\")) return in;
    DWORD size = ::GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
    if (size == 0) return in;
    std::wstring full(size, L'\0');
    DWORD got = ::GetFullPathNameW(in.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return in;
    full.resize(got);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

std::wstring long_path(std::string_view utf8_path) { return extended_length_path(wide(utf8_path)); }

}  // namespace zelvar::win
