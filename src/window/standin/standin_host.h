// The setup window on a machine without WebView2 (dev builds only): the same embedded page and
// command bridge, served over HTTP on 127.0.0.1 to a browser that a test or a developer opens.
//
//   ZELVAR_WINDOW_HOST=standin   use it instead of WebView2
//   ZELVAR_STANDIN_URL_FILE=<f>  write the page's address (with its per-run token) into file f;
//                                without it the address goes to standard error
//
// Every request must carry the per-run token as its first path segment (403 otherwise). The
// page's requests are POSTed to <token>/bridge and answered when their command has finished;
// events go to every open <token>/events stream (text/event-stream). The page's close ends
// the process with 0; drag does nothing.
#pragma once
#include "core/command_line.h"
#include "core/error.h"
#include "core/task_runtime.h"
#include "window/window_context.h"

namespace zelvar {

// Whether the environment asks for the stand-in host.
bool standin_host_requested();

// Serves the page until it closes its window; fails when the server cannot start.
Status run_standin_window(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime);

}  // namespace zelvar
