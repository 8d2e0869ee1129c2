// Which archive entries may be unpacked, and where: the rules on entry names and
// modes, kept free of Win32 so that they can be fuzzed on any host.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zelvar {

// The entry name as a path below the destination, exactly as written (its . and ..
// components are not normalised away); none when the name holds a NUL character,
// has a drive or UNC prefix or a root, or climbs above the top. Both / and \ separate.
// Climbing is judged with a running depth: a name component adds 1, ".." takes 1
// away and is refused at depth 0, "." counts nothing.
std::optional<std::string_view> safe_relative_path(std::string_view name);

// A folder entry: the name ends with / or \.
bool is_folder_entry(std::string_view name);

// Made on a Unix host (3) with both bits of 0o120000 set in the Unix mode, which
// is the upper half of the external attributes.
bool is_unix_symlink(std::uint8_t host_system, std::uint32_t external_attributes);

// a + b, held at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

// What the ZIP reader's copy of a central directory record is checked against, read
// straight from the archive: the stored name (the reader replaces a NUL inside it with a
// space, so the NUL rule needs the bytes themselves), the general purpose flags and the
// extra fields.
struct CentralRecord {
    std::string_view name;
    std::uint16_t flags = 0;
    std::string_view extra;
};

// Every central directory record, in order. None when the end records or the records
// cannot be walked. ZIP64 end records are followed.
std::optional<std::vector<CentralRecord>> central_directory_records(std::span<const std::uint8_t> archive);

// The entry's name as text: the stored bytes as UTF-8 when the record's UTF-8 flag (bit 11)
// is set, otherwise read as code page 437 (names of plain printable ASCII stay as they are).
// A NUL reads as a space, as the ZIP reader shows it. Extra fields never change the name.
std::string entry_name_text(const CentralRecord& record);

}  // namespace zelvar
