// Ending whatever still runs out of the install folder, by location only.
#pragma once
#include <cstdint>
#include <string_view>

namespace zelvar {

// Ends every process whose executable lies anywhere inside the folder, except this
// process; returns how many TerminateProcess calls succeeded. Never fails: a process
// that cannot be opened, read or ended is left alone. A folder without a parent (a
// drive root, a bare share) ends nothing and gives 0.
std::uint64_t end_processes_under(std::wstring_view install_dir);

// True when path lies strictly inside folder, at any depth, compared without regard
// to letter case (full Unicode lower-casing) or to the kind of slash.
bool path_is_inside(std::wstring_view path, std::wstring_view folder);

}  // namespace zelvar
