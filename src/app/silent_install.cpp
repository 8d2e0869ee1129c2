#include "app/modes.h"

namespace zelvar {
int run_silent_install(const CommandLine&) { return not_available_in_this_build("the silent install"); }
}  // namespace zelvar
