// Whole-file reads and writes with Win32 error texts.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar::win {

// The file's bytes; a failure reads as the system message and "(os error N)".
Result<std::string> read_whole_file(std::string_view path);

// Creates the folder and every missing parent; an existing folder is fine (UTF-8 form).
Status create_directories(std::string_view path);

// Writes the bytes to the file, creating or replacing it.
Status write_whole_file(std::string_view path, std::string_view bytes);

}  // namespace zelvar::win
