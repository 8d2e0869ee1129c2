// Where the running program's file is.
#pragma once
#include <string>

#include "core/error.h"

namespace zelvar::win {

// Where the running program's image is: GetModuleFileNameW of the process's own module
// (however long the path), or where note_own_image_moved last said it went, since the
// system keeps reporting the path the image was started from.
Result<std::string> own_program_path();

// The running image has been renamed to path (empty: it is back where it started).
void note_own_image_moved(std::string path);

}  // namespace zelvar::win
