/*
 * Answers the update apply mode with the not-available result, whatever the argument holds.
 */
#include "app/modes.h"

namespace zelvar {
int apply_update(const std::optional<std::string>&) { return not_available_in_this_build("the update apply mode"); }
}  // namespace zelvar
