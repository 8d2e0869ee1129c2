// The setup window on Windows: a frameless window whose whole area is a WebView2 web view
// showing the embedded page, with the command bridge behind the page's web messages.
#pragma once
#include "core/command_line.h"
#include "core/error.h"
#include "core/task_runtime.h"
#include "window/window_context.h"

namespace zelvar {

// Creates the window and runs its message loop on the calling thread until it closes.
// Fails when the window or the web view cannot be made (the text that follows
// "failed to launch installer: "). Async commands run on `runtime`.
Status run_webview2_window(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime);

}  // namespace zelvar
