// Paths past MAX_PATH: the extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\...")
// reaches them whether or not the system honours the long-path manifest setting.
#pragma once
#include <string>
#include <string_view>

namespace zelvar::win {

// The path made absolute and normalised by the system (so "a\..\b" still means "b",
// and "/" separates), then given the extended-length prefix, under which the system
// takes every character literally. A path already in that form, a device path, or one
// the system cannot make absolute is returned unchanged.
std::wstring extended_length_path(std::wstring_view path);

// The same for a UTF-8 path text.
std::wstring long_path(std::string_view utf8_path);

}  // namespace zelvar::win
