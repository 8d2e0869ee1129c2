// The install without a window, as the silent install and the update mode run it.
#pragma once
#include <string>
#include <string_view>

#include "install/install_pipeline.h"

namespace zelvar {

struct WindowlessInstall {
    enum class Outcome { no_runtime, failed, installed };
    Outcome outcome = Outcome::failed;
    std::string error;  // the failure's text (no_runtime, failed)
};

// Starts a task runtime, runs the pipeline on it without a window and shuts the runtime down
// before returning. Logs a runtime that cannot start ("[installer] could not start a runtime:
// ...") and a failed install ("[installer] <run> failed: ..."); success is the caller's to log.
WindowlessInstall run_windowless_install(const InstallOpts& opts, std::string_view run);

}  // namespace zelvar
