/*
 * Judges whether entry names and modes from a ZIP archive may be unpacked, and reads the archive's
 * central directory straight from its bytes. central_directory_records searches backwards for the
 * end record, follows the ZIP64 records if needed and lets walk collect the entries;
 * entry_name_text then turns a stored name into UTF-8. The collected records are views into the
 * archive, so its bytes must outlive them.
 */
#include "core/zip_entry_name.h"

#include "core/text.h"
#include "core/win_path.h"

namespace zelvar {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// On success the result is the same view that came in, so it lives only as long as the caller's
// text. An empty name passes.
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
            // Refused at the moment of climbing, not by the final total: "../a" would end at depth
            // 0 and yet leave the destination. "a/../b" runs through 1, 0, 1 and passes.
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
    // Comparing with the whole mask matters: a regular file's mode 0100644 shares one of the two
    // bits, so a test for non-zero would take it for a link.
    return host_system == 3 && ((external_attributes >> 16) & LINK_BITS) == LINK_BITS;
}

namespace {

// Signatures are written as Reader::le returns them, so 0x06054B50 stands in the archive as 50 4B
// 05 06. The sizes cover only the fixed part of a record, without names, extra fields or comments.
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
    // Subtracting after the first test avoids at + n, which could wrap round with a 64-bit offset
    // taken from a ZIP64 record.
    bool fits(std::uint64_t at, std::uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    // Does no bounds check: the caller must know that n bytes, at most 8, lie at this position.
    // The bytes 34 12 give 0x1234.
    std::uint64_t le(std::uint64_t at, int n) const {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | bytes[at + i];
        return v;
    }
};

std::optional<std::vector<CentralRecord>> walk(const Reader& r, std::uint64_t offset, std::uint64_t count) {
    std::vector<CentralRecord> records;
    // Tested before reserve, since a ZIP64 count can be any 64-bit number.
    if (count > r.bytes.size() / CENTRAL_SIZE) return std::nullopt;  // cannot all fit
    records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!r.fits(offset, CENTRAL_SIZE) || r.le(offset, 4) != CENTRAL_SIG) return std::nullopt;
        std::uint64_t name_len = r.le(offset + 28, 2), extra_len = r.le(offset + 30, 2), comment_len = r.le(offset + 32, 2);
        std::uint64_t record = CENTRAL_SIZE + name_len + extra_len + comment_len;
        // The fixed part was checked before the lengths were read; now the whole record is, before
        // views into its name and extra field are made.
        if (!r.fits(offset, record)) return std::nullopt;
        const char* name = reinterpret_cast<const char*>(r.bytes.data() + offset + CENTRAL_SIZE);
        records.push_back({{name, name_len}, static_cast<std::uint16_t>(r.le(offset + 8, 2)), {name + name_len, extra_len}});
        offset += record;
    }
    return records;
}

// Code page 437 beyond printable ASCII, as the ZIP reader maps it: the control range
// 0x00-0x1F, then 0x7F, then 0x80-0xFF.
constexpr char16_t CP437_LOW[32] = {
    0x2007, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t CP437_DEL = 0x2302;
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Example: 0x81 is entry 1 of CP437_HIGH, U+00FC. Every table value fits one UTF-16 unit and is no
// surrogate, so to_utf8 loses nothing.
char16_t cp437(unsigned char c) {
    if (c < 0x20) return CP437_LOW[c];
    if (c == 0x7F) return CP437_DEL;
    if (c >= 0x80) return CP437_HIGH[c - 0x80];
    return c;
}

// Printable ASCII, tab, carriage return and line feed: a name the reader leaves as it is.
bool is_plain_ascii(std::string_view name) {
    // One other byte sends the whole name through cp437, where even a tab becomes a symbol,
    // U+25CB.
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (!((c >= 0x20 && c < 0x80) || c == '\t' || c == '\r' || c == '\n')) return false;
    }
    return true;
}

constexpr std::uint16_t UTF8_NAME_FLAG = 1u << 11;

}  // namespace

std::optional<std::vector<CentralRecord>> central_directory_records(std::span<const std::uint8_t> archive) {
    Reader r{archive};
    if (archive.size() < EOCD_SIZE) return std::nullopt;
    // The end record is the last one whose records can be walked (a comment may hide false signatures).
    std::uint64_t lowest = archive.size() - EOCD_SIZE > 0xFFFF ? archive.size() - EOCD_SIZE - 0xFFFF : 0;
    // Starts at the last place where a full end record fits and includes lowest; an archive
    // comment is at most 0xFFFF bytes, so the record cannot lie further back. The reads below
    // therefore stay inside the archive.
    for (std::uint64_t at = archive.size() - EOCD_SIZE + 1; at-- > lowest;) {
        if (r.le(at, 4) != EOCD_SIG) continue;
        std::uint64_t count = r.le(at + 10, 2), offset = r.le(at + 16, 4);
        // A field filled with ones says that the real value is in the ZIP64 record, whose locator
        // stands directly before the end record. If that trail breaks off, the plain values stay
        // and walk decides.
        if ((count == 0xFFFF || offset == 0xFFFFFFFF) && at >= ZIP64_LOCATOR_SIZE &&
            r.le(at - ZIP64_LOCATOR_SIZE, 4) == ZIP64_LOCATOR_SIG) {
            std::uint64_t z64 = r.le(at - ZIP64_LOCATOR_SIZE + 8, 8);
            if (r.fits(z64, ZIP64_EOCD_SIZE) && r.le(z64, 4) == ZIP64_EOCD_SIG) {
                count = r.le(z64 + 32, 8);
                offset = r.le(z64 + 48, 8);
            }
        }
        // A failed walk does not end the search: the signature may have been part of a comment.
        if (auto records = walk(r, offset, count)) return records;
    }
    return std::nullopt;
}

std::string entry_name_text(const CentralRecord& record) {
    std::string stored(record.name);
    // Has to come before the test for plain ASCII: a NUL would fail it and then be mapped to
    // U+2007 instead of a space.
    for (char& c : stored)
        if (c == '\0') c = ' ';
    if ((record.flags & UTF8_NAME_FLAG) || is_plain_ascii(stored)) return stored;
    std::u16string text;
    text.reserve(stored.size());
    for (char c : stored) text += cp437(static_cast<unsigned char>(c));
    return to_utf8(text);
}

}  // namespace zelvar
