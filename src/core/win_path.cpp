/*
 * Takes Windows paths apart and compares them as text, without looking at the disk. Splitting goes
 * through prefix_length, which measures the drive, share or device part, and then parse, which
 * lists the components after it as offsets into the caller's text. The file name and parent
 * functions read their answer from that list. The containment tests at the end don't use it: they
 * bring both paths to one spelling and compare prefixes.
 */
#include "core/win_path.h"

#include "core/lowercase.h"
#include "core/text.h"

#include <algorithm>
#include <vector>

namespace zelvar {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::size_t next_separator(std::string_view p, std::size_t from) {
    while (from < p.size() && !is_path_separator(p[from])) ++from;
    return from;
}

// Length of the prefix: C:, \\server\share, \\?\UNC\server\share, \\?\C:, \\?\x, \\.\x.
std::size_t prefix_length(std::string_view p) {
    if (p.size() >= 2 && is_alpha(p[0]) && p[1] == ':') return 2;
    if (p.size() < 2 || !is_path_separator(p[0]) || !is_path_separator(p[1])) return 0;
    if (p.size() >= 4 && (p[2] == '?' || p[2] == '.') && is_path_separator(p[3])) {
        std::size_t rest = 4;
        if (p[2] == '?' && p.substr(rest, 3) == "UNC" && p.size() > rest + 3 && is_path_separator(p[rest + 3])) {
            std::size_t server_end = next_separator(p, rest + 4);
            // With nothing after the server the index is held at the end of the text, because
            // next_separator returns a start beyond the end as it is. Example: \\?\UNC\srv\share\x
            // has a prefix of 17 characters, up to the end of share.
            return next_separator(p, server_end + 1 < p.size() ? server_end + 1 : p.size());
        }
        return next_separator(p, rest);
    }
    std::size_t server_end = next_separator(p, 2);
    // A server without a share is all prefix, so such a path has no components, no file name and
    // no parent.
    if (server_end >= p.size()) return p.size();
    return next_separator(p, server_end + 1);
}

struct Parsed {
    std::size_t root_end = 0;  // end of prefix and root separator
    struct Span { std::size_t begin, end; };
    std::vector<Span> parts;   // "." skipped, ".." kept
};

Parsed parse(std::string_view p) {
    Parsed out;
    std::size_t i = prefix_length(p);
    if (i < p.size() && is_path_separator(p[i])) ++i;
    out.root_end = i;
    while (i < p.size()) {
        while (i < p.size() && is_path_separator(p[i])) ++i;
        std::size_t end = next_separator(p, i);
        if (end > i && p.substr(i, end - i) != ".") out.parts.push_back({i, end});
        i = end;
    }
    return out;
}

}  // namespace

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

bool is_absolute_path(std::string_view p) {
    if (p.size() >= 3 && is_alpha(p[0]) && p[1] == ':' && is_path_separator(p[2])) return true;
    return p.size() >= 3 && is_path_separator(p[0]) && is_path_separator(p[1]) && !is_path_separator(p[2]);
}

std::optional<std::string> path_file_name(std::string_view p) {
    Parsed parsed = parse(p);
    if (parsed.parts.empty()) return std::nullopt;
    auto last = parsed.parts.back();
    std::string_view name = p.substr(last.begin, last.end - last.begin);
    if (name == "..") return std::nullopt;
    return std::string(name);
}

std::optional<std::string> path_parent(std::string_view p) {
    Parsed parsed = parse(p);
    if (parsed.parts.empty()) return std::nullopt;
    // A single relative name such as foo has an empty parent, not none, because its root_end is 0.
    if (parsed.parts.size() == 1) return std::string(p.substr(0, parsed.root_end));
    // Cutting at the end of the previous part also drops any "." and repeated separators in
    // between: C:\a\.\b gives C:\a. A ".." is a part like any other and is not resolved.
    return std::string(p.substr(0, parsed.parts[parsed.parts.size() - 2].end));
}

std::string path_join(std::string_view base, std::string_view name) {
    std::string out(base);
    // A bare drive gets no separator, since C:foo (relative to the drive's current folder) and
    // C:\foo are different places. An empty base gives just the name.
    if (!out.empty() && !is_path_separator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += name;
    return out;
}

namespace {

// The unit number of COMn and LPTn: an ASCII digit, or superscript one, two or three (UTF-8).
bool is_device_digit(std::string_view d) {
    return (d.size() == 1 && d[0] >= '0' && d[0] <= '9') || d == "\xC2\xB9" || d == "\xC2\xB2" || d == "\xC2\xB3";
}

}  // namespace

bool is_reserved_device_name(std::string_view component) {
    // The system looks only at the part before the first period, without its trailing spaces.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equals_ignore_ascii_case(base, device)) return true;
    // From here on base has at least four characters, so the unit part is not empty; COM10 fails
    // because "10" is not a single digit.
    if (base.size() < 4) return false;
    std::string_view stem = base.substr(0, 3);
    return (equals_ignore_ascii_case(stem, "COM") || equals_ignore_ascii_case(stem, "LPT")) &&
           is_device_digit(base.substr(3));
}

bool has_reserved_device_component(std::string_view path) {
    for (std::size_t i = 0; i <= path.size();) {
        std::size_t end = next_separator(path, i);
        if (is_reserved_device_name(path.substr(i, end - i))) return true;
        i = end + 1;
    }
    return false;
}

// Searching from the end of the prefix keeps the drive's own colon out: C:\a has none, C:\a:b has
// one.
bool has_stream_colon(std::string_view path) { return path.find(':', prefix_length(path)) != std::string_view::npos; }

}  // namespace zelvar

namespace zelvar {
namespace {

std::string comparable_path(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return unicode_lowercase(text);
}

}  // namespace

bool path_text_is_inside(std::string_view path, std::string_view folder) {
    const std::string p = comparable_path(path);
    std::string f = comparable_path(folder);
    while (!f.empty() && f.back() == '\\') f.pop_back();
    if (f.empty()) return false;
    return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '\\';
}

bool path_text_is_at_or_under(std::string_view path, std::string_view folder) {
    // Whatever would lie in the path lies strictly inside the folder exactly then.
    return path_text_is_inside(std::string(path) + "\\", folder);
}

}  // namespace zelvar
