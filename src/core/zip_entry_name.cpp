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

namespace {

constexpr std::uint32_t EOCD_SIG = 0x06054B50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064B50;
constexpr std::uint32_t ZIP64_EOCD_SIG = 0x06064B50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014B50;
constexpr std::size_t EOCD_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_EOCD_SIZE = 56;
constexpr std::size_t CENTRAL_SIZE = 46;

// Little-endian fields, read only when they lie wholly inside the archive.
struct Reader {
    std::span<const std::uint8_t> bytes;
    bool fits(std::uint64_t at, std::uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    std::uint64_t le(std::uint64_t at, int n) const {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes[at + i];
        return v;
    }
};

std::optional<std::vector<std::string_view>> walk(const Reader& r, std::uint64_t offset, std::uint64_t count) {
    std::vector<std::string_view> names;
    if (count > r.bytes.size() / CENTRAL_SIZE) return std::nullopt;  // cannot all fit
    names.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!r.fits(offset, CENTRAL_SIZE) || r.le(offset, 4) != CENTRAL_SIG) return std::nullopt;
        std::uint64_t name_len = r.le(offset + 28, 2), extra_len = r.le(offset + 30, 2), comment_len = r.le(offset + 32, 2);
        std::uint64_t record = CENTRAL_SIZE + name_len + extra_len + comment_len;
        if (!r.fits(offset, record)) return std::nullopt;
        names.emplace_back(reinterpret_cast<const char*>(r.bytes.data() + offset + CENTRAL_SIZE), name_len);
        offset += record;
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string_view>> central_directory_names(std::span<const std::uint8_t> archive) {
    Reader r{archive};
    if (archive.size() < EOCD_SIZE) return std::nullopt;
    // The end record is the last one whose records can be walked (a comment may hide false signatures).
    std::uint64_t lowest = archive.size() - EOCD_SIZE > 0xFFFF ? archive.size() - EOCD_SIZE - 0xFFFF : 0;
    for (std::uint64_t at = archive.size() - EOCD_SIZE + 1; at-- > lowest;) {
        if (r.le(at, 4) != EOCD_SIG) continue;
        std::uint64_t count = r.le(at + 10, 2), offset = r.le(at + 16, 4);
        if ((count == 0xFFFF || offset == 0xFFFFFFFF) && at >= ZIP64_LOCATOR_SIZE &&
            r.le(at - ZIP64_LOCATOR_SIZE, 4) == ZIP64_LOCATOR_SIG) {
            std::uint64_t z64 = r.le(at - ZIP64_LOCATOR_SIZE + 8, 8);
            if (r.fits(z64, ZIP64_EOCD_SIZE) && r.le(z64, 4) == ZIP64_EOCD_SIG) {
                count = r.le(z64 + 32, 8);
                offset = r.le(z64 + 48, 8);
            }
        }
        if (auto names = walk(r, offset, count)) return names;
    }
    return std::nullopt;
}

}  // namespace zelvar
