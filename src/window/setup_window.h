// The setup window: the page in its frameless window, until the user closes it.
#pragma once
#include "core/command_line.h"

namespace zelvar {

inline constexpr int EXIT_INTERNAL_FAILURE = 101;

// Opens the window and returns the process's exit code once it has closed.
int open_setup_window(const CommandLine& cmd);

}  // namespace zelvar
