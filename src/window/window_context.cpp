/*
 * Fills in the fixed settings of the setup window and proves that its page can be read, either on
 * the calling thread or on a new one with a chosen stack reservation. In the second case the
 * caller blocks until the thread ends, so the result can pass through one of the caller's local
 * variables without a lock. Failures come back as error results that gain context on the way up.
 */
#include "window/window_context.h"

#include <windows.h>

#include <optional>

#include "core/constants.h"
#include "win/handles.h"
#include "win/system_error.h"
#include "window/embedded_content.h"

namespace zelvar {
namespace {

// CreateThread passes a single pointer, so this carries the address of the caller's function, not
// a copy.
struct ThreadWork {
    const std::function<void()>* work;
};

DWORD WINAPI thread_main(void* parameter) {
    (*static_cast<ThreadWork*>(parameter)->work)();
    return 0;
}

}  // namespace

Result<WindowContext> build_window_context() {
    WindowContext context;
    context.product_name = std::string(PRODUCT_NAME);
    context.identifier = std::string(SETUP_WEB_DATA_FOLDER);
    context.label = "main";
    context.title = std::string(PRODUCT_NAME);
    context.page = "/index.html";
    context.width = 660;
    context.height = 380;
    context.resizable = false;
    context.maximizable = false;
    context.minimizable = true;
    context.closable = true;
    context.decorations = false;
    context.shadow = true;
    context.transparent = false;
    context.visible = true;
    context.focused = true;
    context.fullscreen = false;
    context.maximized = false;
    context.always_on_top = false;
    context.in_taskbar = true;
    context.assets = embedded_paths();

    // The page must be there and readable before a window promises to show it.
    auto page = embedded_asset(context.page);
    // Two failures are told apart: the outer result fails when reading does, the inner value is
    // empty when the path is unknown.
    if (!page) return fail(std::move(page.error()).context("read the embedded page"));
    if (!*page) return fail("read the embedded page: " + context.page + " is not embedded");
    return context;
}

Status run_on_own_thread(std::size_t reservation, const std::function<void()>& work) {
    ThreadWork parameter{&work};
    // Without the flag, CreateThread would take the size as memory to commit at once, not as
    // address space to reserve.
    win::Handle thread(::CreateThread(nullptr, reservation, thread_main, &parameter,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return fail(win::last_os_error());
    if (::WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0) {
        // The thread still uses `parameter` and `work`: it must never outlive them.
        const DWORD error = ::GetLastError();
        ::TerminateThread(thread.get(), 1);
        return fail(win::os_error(error).context("wait for the thread"));
    }
    return {};
}

Result<WindowContext> build_window_context_on_own_thread(std::size_t reservation) {
    // Empty until the thread stores a result, which separates "never built" from "built but
    // failed".
    std::optional<Result<WindowContext>> built;
    Status ran = run_on_own_thread(reservation, [&built] { built.emplace(build_window_context()); });
    if (!ran) return fail(std::move(ran.error()).context("unable to create thread with 8MiB stack"));
    if (!built) return fail("failed to launch installer: the window context was not built");
    if (!*built) return fail(std::move(built->error()).context("failed to launch installer"));
    return std::move(**built);
}

}  // namespace zelvar
