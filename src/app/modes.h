// The ways the program runs, each owning the rest of the process once called.
#pragma once
#include <optional>
#include <string>

#include "core/command_line.h"
#include "update/update_apply.h"
#include "window/setup_window.h"

namespace zelvar {

inline constexpr int EXIT_WEBVIEW2_MISSING = 1;  // window modes, after the message box

// Silent install into --dir or the usual folder; 0 on success, 1 on failure.
int run_silent_install(const CommandLine& cmd);

}  // namespace zelvar
