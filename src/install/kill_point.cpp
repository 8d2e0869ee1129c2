#include "install/kill_point.h"

#include <windows.h>

#include <cstdlib>

namespace zelvar {

void kill_point([[maybe_unused]] std::string_view step) {
#ifdef ZELVAR_DEV_BUILD
    const char* kill_at = std::getenv("ZELVAR_KILL_AT_STEP");
    if (kill_at && step == kill_at) ::TerminateProcess(::GetCurrentProcess(), KILLED_AT_STEP_EXIT_CODE);
#endif
}

}  // namespace zelvar
