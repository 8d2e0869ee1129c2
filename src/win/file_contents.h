// Whole-file reads and writes with Win32 error texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvar::win {

// The file's bytes; a failure reads as the system message and "(os error N)".
Result<std::string> read_whole_file(std::string_view path);

// The file's bytes when it holds at most max_bytes, else too_large and nothing kept: the size
// is judged before a byte is read, and a file that grows while it is read is cut off there.
struct BoundedFile {
    std::vector<std::uint8_t> bytes;
    bool too_large = false;
};
Result<BoundedFile> read_file_within(std::string_view path, std::uint64_t max_bytes);

// Creates the folder and every missing parent; an existing folder is fine (UTF-8 form).
Status create_directories(std::string_view path);

// Writes the bytes to the file, creating or replacing it.
Status write_whole_file(std::string_view path, std::string_view bytes);

}  // namespace zelvar::win
