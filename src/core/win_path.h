// Windows path text, parsed without asking the system (both \ and / separate).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

bool is_path_separator(char c);

// C:\..., \\server\share\..., \\?\... or \\.\...; not C:foo and not \foo.
bool is_absolute_path(std::string_view path);

// The last component when it is a plain name; none for a root, a prefix or "..".
std::optional<std::string> path_file_name(std::string_view path);

// The path without its last component; none when only a prefix or root is left.
std::optional<std::string> path_parent(std::string_view path);

// base + separator + name, without doubling a separator that base ends in.
std::string path_join(std::string_view base, std::string_view name);

// A name Windows takes for a device whatever folder it stands in: CON, PRN, AUX, NUL,
// COM0-9, LPT0-9 (also with the superscript digits 1-3), CONIN$ or CONOUT$, in any letter
// case, alone or before an extension, with any trailing spaces or periods (UTF-8 text).
bool is_reserved_device_name(std::string_view component);

// Whether any component of a relative path (both / and \ separate) is such a name.
bool has_reserved_device_component(std::string_view path);

// Whether a colon stands anywhere past the path's prefix (the drive of C:..., a UNC share,
// a \\?\ or \\.\ prefix): NTFS reads "name:stream" as a stream of the file "name".
bool has_stream_colon(std::string_view path);

}  // namespace zelvar

namespace zelvar {

// True when path lies strictly inside folder, at any depth: compared as text with "/" taken
// as "\", after full Unicode lower-casing; trailing separators of folder do not count, and a
// folder that is nothing but separators holds nothing.
bool path_text_is_inside(std::string_view path, std::string_view folder);

// The path is the folder itself (trailing separators aside) or lies inside it, compared the
// same way.
bool path_text_is_at_or_under(std::string_view path, std::string_view folder);

}  // namespace zelvar
