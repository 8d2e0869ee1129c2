// The setup window's configuration and the page it shows, built before the window opens.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"

namespace zelvar {

inline constexpr std::size_t CONTEXT_STACK_RESERVATION = 8u << 20;  // 8 MiB

struct WindowContext {
    std::string product_name;  // "Zelvar Setup"
    std::string identifier;    // "zz.zelvar.installer": names the web view's data folder
    std::string label;         // "main"
    std::string title;         // "Zelvar Setup"
    std::string page;          // "/index.html"
    int width = 0;             // logical pixels, scaled by the monitor's DPI
    int height = 0;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool decorations = false;  // the system frame and title bar
    bool shadow = false;
    bool transparent = false;
    bool visible = false;
    bool focused = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool in_taskbar = false;
    std::vector<std::string> assets;  // every embedded path, the page first
};

// The context of the window's table; fails when the embedded page cannot be read.
Result<WindowContext> build_window_context();

// Runs work on a thread of its own, created with CreateThread and a stack reservation of
// `reservation` bytes, and waits for it without a time limit. Fails only when the thread
// cannot be created or waited for.
Status run_on_own_thread(std::size_t reservation, const std::function<void()>& work);

// build_window_context on such a thread (the main thread's 1 MiB stack is not asked to hold
// it). Errors read "unable to create thread with 8MiB stack: ..." when the thread could not
// be made, and "failed to launch installer: ..." when the context could not be built.
Result<WindowContext> build_window_context_on_own_thread(std::size_t reservation = CONTEXT_STACK_RESERVATION);

}  // namespace zelvar
