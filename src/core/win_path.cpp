#include "core/win_path.h"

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
            return next_separator(p, server_end + 1 < p.size() ? server_end + 1 : p.size());
        }
        return next_separator(p, rest);
    }
    std::size_t server_end = next_separator(p, 2);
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
    if (parsed.parts.size() == 1) return std::string(p.substr(0, parsed.root_end));
    return std::string(p.substr(0, parsed.parts[parsed.parts.size() - 2].end));
}

std::string path_join(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && !is_path_separator(out.back()) && !(out.size() == 2 && out[1] == ':')) out += '\\';
    out += name;
    return out;
}

}  // namespace zelvar
