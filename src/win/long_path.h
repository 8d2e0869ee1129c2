// Paths past MAX_PATH: the extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\...")
// reaches them whether or not the system honours the long-path manifest setting.
#pragma once
#include <string>
#include <string_view>

namespace zelvar::win {

// The path made absolute and normalised as the system would ("a\..\b" still means "b", "/"
// separates, a component before a separator loses one trailing period, the last component its
// trailing periods and spaces), then given the extended-length prefix, under which the system
// takes every character literally. Unlike the system's own resolution it never turns a name
// such as "nul.txt" or "COM1" into a device: the result names a file or folder. A path already
// in the extended-length or device form is returned unchanged (one written with forward
// slashes is resolved by the system); one that cannot be made absolute is returned unchanged.
std::wstring extended_length_path(std::wstring_view path);

// The same for a UTF-8 path text.
std::wstring long_path(std::string_view utf8_path);

// True when the path is the folder or lies inside it, both made absolute and normalised as
// above first, so that "..", "/" and letter case cannot hide where a path leads.
bool path_lies_in(std::string_view utf8_path, std::string_view utf8_folder);

}  // namespace zelvar::win
