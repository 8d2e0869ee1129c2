// Where the running program's file is.
#pragma once
#include <string>

#include "core/error.h"

namespace zelvar::win {

// GetModuleFileNameW of the process's own module, however long the path.
Result<std::string> own_program_path();

}  // namespace zelvar::win
