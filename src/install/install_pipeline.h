// The install from start to finish: folder, payload, signature, swap, uninstaller,
// registration and shortcuts, each stage reported before its work.
#pragma once
#include <optional>
#include <string>

#include "core/error.h"
#include "core/progress.h"

namespace zelvar {

struct InstallOpts {
    bool desktop_shortcut = false;             // "desktopShortcut"
    std::optional<std::string> install_dir;    // "installDir": none or blank = the registered or default folder
    std::optional<std::string> payload_file;   // "payloadFile": a ZIP on disk, its ".sig" beside it
    // The update mode's own: install_dir is the install it found in the registry (already
    // Zelvar's own folder), not a folder someone chose, so it is used as it is.
    bool install_dir_is_registered = false;
};

inline constexpr std::string_view STILL_RUNNING_MESSAGE =
    "Zelvar is still running, so its files cannot be replaced.                  "
    "Close Zelvar (check the tray) and run this again.";

// Runs on the calling thread until success or the first failure; nothing done is undone.
// Dev builds end the process (as a crash would) after the step named by ZELVAR_KILL_AT_STEP:
// "install-dir-created", "payload-read", "signature-checked", "files-unlocked", the steps of
// stage_and_swap (stage_swap.h), "uninstaller-copied", "uninstall-entry-written",
// "url-handler-registered", "shortcuts-created".
Status install_pipeline(const InstallOpts& opts, EventSink* window);

}  // namespace zelvar
