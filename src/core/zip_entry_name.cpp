#include "core/zip_entry_name.h"

#include "core/win_path.h"

namespace zelvar {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string_view> safe_relative_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    // A drive (C:...), a UNC or device prefix (\\...) or a root (\...) all anchor the
    // name somewhere other than the destination.
    if (name.size() >= 2 && is_ascii_alpha(name[0]) && name[1] == ':') return std::nullopt;
    if (!name.empty() && is_path_separator(name[0])) return std::nullopt;

    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < name.size()) {
        std::size_t end = i;
        while (end < name.size() && !is_path_separator(name[end])) ++end;
        std::string_view part = name.substr(i, end - i);
        if (part == "..") {
            if (depth == 0) return std::nullopt;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        i = end + 1;
    }
    return name;
}

bool is_folder_entry(std::string_view name) { return !name.empty() && is_path_separator(name.back()); }

bool is_unix_symlink(std::uint8_t host_system, std::uint32_t external_attributes) {
    constexpr std::uint32_t LINK_BITS = 0120000;
    return host_system == 3 && ((external_attributes >> 16) & LINK_BITS) == LINK_BITS;
}

}  // namespace zelvar
