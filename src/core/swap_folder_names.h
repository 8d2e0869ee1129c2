// The names the swap gives the folders it makes beside the install folder, and the test
// that tells its own leftovers from a user's folders with a look-alike name.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

// The staging and backup folders of the swap, and the folder a setup program that runs from
// inside the install folder moves its own image into first.
enum class SwapFolderKind { staging, backup, setup_image };

// "<name>.new-<pid>", "<name>.old-<pid>" or "<name>.run-<pid>"; with attempt > 0, "-<attempt>" follows, for
// when a folder of that name is left over and cannot be removed.
std::string swap_folder_name(std::string_view install_name, SwapFolderKind kind, std::uint32_t pid,
                             std::uint32_t attempt = 0);

// The kind when entry_name is exactly one of the names above (decimal digits only, no sign,
// no leading zero); none for anything else, such as a user's "Zelvar.old-0.7.50".
std::optional<SwapFolderKind> swap_folder_kind(std::string_view entry_name, std::string_view install_name);

}  // namespace zelvar
