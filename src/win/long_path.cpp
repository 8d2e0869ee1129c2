#include "win/long_path.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "core/win_path.h"
#include "win/unicode.h"

namespace zelvar::win {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::size_t next_separator(std::wstring_view p, std::size_t from) {
    while (from < p.size() && !is_separator(p[from])) ++from;
    return from;
}

// "\\.\x", "\\?\x" and "\??\x" (any separators after the first two characters): device and
// extended-length forms, which the system takes as they are.
bool has_device_prefix(std::wstring_view p) {
    if (p.starts_with(L"\\??\\")) return true;
    return p.size() >= 4 && is_separator(p[0]) && is_separator(p[1]) && (p[2] == L'.' || p[2] == L'?') &&
           is_separator(p[3]);
}

// Where the components of a drive path ("C:\...") or a UNC path ("\\server\share\...") begin,
// and the root they hang from; none for any other form.
struct Rooted {
    std::wstring root;  // "C:" or "\\server\share"
    bool unc = false;
    std::wstring_view rest;
    bool trailing_separator = false;
};

std::optional<Rooted> split_root(std::wstring_view p) {
    auto ascii_letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    const bool trailing = !p.empty() && is_separator(p.back());
    if (p.size() >= 3 && ascii_letter(p[0]) && p[1] == L':' && is_separator(p[2]))
        return Rooted{std::wstring(p.substr(0, 2)), false, p.substr(3), trailing};
    if (p.size() < 3 || !is_separator(p[0]) || !is_separator(p[1]) || is_separator(p[2]) || has_device_prefix(p))
        return std::nullopt;
    const std::size_t server_end = next_separator(p, 2);
    const std::size_t share_end = server_end < p.size() ? next_separator(p, server_end + 1) : server_end;
    std::wstring root = L"\\\\" + std::wstring(p.substr(2, server_end - 2));
    if (server_end < p.size()) root += L"\\" + std::wstring(p.substr(server_end + 1, share_end - server_end - 1));
    return Rooted{std::move(root), true, p.substr(std::min(share_end + 1, p.size())), trailing};
}

bool only_periods(std::wstring_view c) { return c.find_first_not_of(L'.') == std::wstring_view::npos; }

// The path as the system would resolve it, done here so that no name is taken for a device:
// "/" is a separator, repeated separators are one, "." and ".." components fold away (never
// above the root), a component before a separator loses one trailing period, and the last one
// loses its trailing periods and spaces.
std::wstring normalize(const Rooted& rooted) {
    std::vector<std::wstring_view> parts;
    const std::wstring_view rest = rooted.rest;
    for (std::size_t i = 0; i < rest.size();) {
        const std::size_t end = next_separator(rest, i);
        std::wstring_view part = rest.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        const bool last = end >= rest.size();
        if (last) {
            while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
            if (part.empty()) continue;
        } else if (part.back() == L'.' && !only_periods(part)) {
            part.remove_suffix(1);
        }
        parts.push_back(part);
    }
    std::wstring out = rooted.root;
    for (auto part : parts) (out += L'\\') += part;
    if (rooted.trailing_separator || (parts.empty() && !rooted.unc)) out += L'\\';
    return out;
}

// GetFullPathNameW's answer, or none when it gives none.
std::optional<std::wstring> full_path_name(const std::wstring& path) {
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring full(size, L'\0');
    DWORD got = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return std::nullopt;
    full.resize(got);
    return full;
}

// The folder a relative path starts from: the current folder, the current folder of its
// drive ("C:x"), or the root of the current drive ("\x"). These name folders, never devices.
std::optional<std::wstring> base_of_relative(std::wstring_view p) {
    std::wstring anchor = L".";
    if (p.size() >= 2 && p[1] == L':') anchor = std::wstring(p.substr(0, 2)) + L".";
    else if (!p.empty() && is_separator(p[0])) anchor = L"\\";
    return full_path_name(anchor);
}

std::wstring with_prefix(const Rooted& rooted, std::wstring normalized) {
    return rooted.unc ? L"\\\\?\\UNC\\" + normalized.substr(2) : L"\\\\?\\" + normalized;
}

}  // namespace

std::wstring extended_length_path(std::wstring_view path) {
    std::wstring in(path);
    if (in.starts_with(L"\\\\?\\") || in.starts_with(L"\\\\.\\") || in.starts_with(L"\\??\\")) return in;
    // A device form written with forward slashes: the system's own resolution, as it always was.
    if (has_device_prefix(in)) return full_path_name(in).value_or(in);
    if (auto rooted = split_root(in)) return with_prefix(*rooted, normalize(*rooted));

    auto base = base_of_relative(in);
    if (!base) return in;
    std::wstring_view rest = in;
    if (rest.size() >= 2 && rest[1] == L':') rest.remove_prefix(2);
    std::wstring joined = *base + L"\\" + std::wstring(rest);
    auto rooted = split_root(joined);
    if (!rooted) return in;
    return with_prefix(*rooted, normalize(*rooted));
}

std::wstring long_path(std::string_view utf8_path) { return extended_length_path(wide(utf8_path)); }

bool path_lies_in(std::string_view utf8_path, std::string_view utf8_folder) {
    const std::string path = narrow(long_path(utf8_path));
    const std::string folder = narrow(long_path(utf8_folder));
    return path_text_is_at_or_under(path, folder);
}

}  // namespace zelvar::win
