// The ways the program runs, each owning the rest of the process once called.
#pragma once
#include <optional>
#include <string>

#include "core/command_line.h"

namespace zelvar {

inline constexpr int EXIT_WEBVIEW2_MISSING = 1;  // window modes, after the message box
inline constexpr int EXIT_INTERNAL_FAILURE = 101;

// Update apply mode: installs for the running application and restarts it.
int apply_update(const std::optional<std::string>& payload);
// Silent install into --dir or the usual folder; 0 on success, 1 on failure.
int run_silent_install(const CommandLine& cmd);
// The setup window; returns the exit code once it has closed.
int open_setup_window(const CommandLine& cmd);

}  // namespace zelvar
