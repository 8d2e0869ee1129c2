/*
 * Ends the process at once, running no destructors or cleanup, when the dev setting names this
 * step.
 */
#include "install/kill_point.h"

#include <windows.h>

#include "core/dev_seams.h"

namespace zelvar {

void kill_point([[maybe_unused]] std::string_view step) {
#ifdef ZELVAR_DEV_BUILD
    if (dev_setting(DevSetting::kill_at_step) == step) ::TerminateProcess(::GetCurrentProcess(), KILLED_AT_STEP_EXIT_CODE);
#endif
}

}  // namespace zelvar
