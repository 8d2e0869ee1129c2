// Crash points for tests: dev builds end the process after the step named by the
// ZELVAR_KILL_AT_STEP environment variable, as a crash or a power cut would.
#pragma once
#include <string_view>

namespace zelvar {

inline constexpr unsigned KILLED_AT_STEP_EXIT_CODE = 86;

// Called once the named step is done; does nothing in release builds.
void kill_point(std::string_view step);

}  // namespace zelvar
