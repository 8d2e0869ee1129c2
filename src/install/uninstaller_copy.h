// The setup program copied into the install folder as its uninstaller.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// <install_dir>\Zelvar-Uninstall.exe becomes a byte copy of the running setup program.
Status copy_self_as_uninstaller(std::string_view install_dir);
// The same with an explicit source (the running program's path in production).
Status copy_as_uninstaller(std::string_view source, std::string_view install_dir);

}  // namespace zelvar
