// Per-run folders in the user's temporary folder, for programs the setup program
// stages and starts (the WebView2 bootstrapper, a newer setup program).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// Creates <temp>\<prefix>-<process id>-<nanoseconds since 1970> (not recursively: an
// existing folder of that name, or a missing temporary folder, is a failure).
// It gets the access list of run_temp_dir_sddl.
// Error: "Could not create per-run temp dir <path>: <system error>".
Result<std::string> make_run_temp_dir(std::string_view prefix);

// The access list a new per-run folder is made with: while the process runs elevated
// (win/elevation.h), win::admin_only_folder_sddl(); otherwise none, and the folder inherits
// the temporary folder's.
std::optional<std::string> run_temp_dir_sddl();

// Deletes the folder with everything in it; links inside are removed, never followed.
// Best effort: what cannot be deleted stays.
void remove_run_temp_dir(const std::string& dir);

}  // namespace zelvar
