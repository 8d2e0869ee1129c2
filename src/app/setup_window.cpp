/*
 * Answers a request for the setup window with the not-available result.
 */
#include "app/modes.h"

namespace zelvar {
int open_setup_window(const CommandLine&) { return not_available_in_this_build("the setup window"); }
}  // namespace zelvar
