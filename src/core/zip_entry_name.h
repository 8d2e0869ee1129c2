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

// The raw name bytes of every central directory record, in order, read straight from
// the archive (the ZIP reader replaces a NUL inside a name with a space, so the NUL
// rule needs the bytes themselves). None when the end records or the records cannot
// be walked. ZIP64 end records are followed.
std::optional<std::vector<std::string_view>> central_directory_names(std::span<const std::uint8_t> archive);

}  // namespace zelvar
