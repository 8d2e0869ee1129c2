// Per-run folders in the user's temporary folder, for programs the setup program
// stages and starts (the WebView2 bootstrapper, a newer setup program).
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// Creates <temp>\<prefix>-<process id>-<nanoseconds since 1970> (not recursively: an
// existing folder of that name, or a missing temporary folder, is a failure).
// Error: "Could not create per-run temp dir <path>: <system error>".
Result<std::string> make_run_temp_dir(std::string_view prefix);

// Deletes the folder with everything in it; links inside are removed, never followed.
// Best effort: what cannot be deleted stays.
void remove_run_temp_dir(const std::string& dir);

}  // namespace zelvar
