// Update apply mode: the application asks the setup program to replace it and start it again.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvar {

inline constexpr int EXIT_UPDATED = 0;
inline constexpr int EXIT_NO_INSTALL = 2;
inline constexpr int EXIT_STILL_LOCKED = 3;
inline constexpr int EXIT_NO_RUNTIME = 4;
inline constexpr int EXIT_INSTALL_FAILED = 5;
inline constexpr int EXIT_LOCK_BUSY = 6;

// The update apply mode: installs for the running application and restarts it; the process's
// exit code.
int apply_update(const std::optional<std::string>& payload);
// Installs into the existing folder and starts the application again: 0, 4 or 5.
int run_update_install(const std::string& install_dir, const std::string& app_path,
                       const std::optional<std::string>& payload);
// Starts the application without arguments and without waiting.
Status relaunch_app(const std::string& app_path);

}  // namespace zelvar
