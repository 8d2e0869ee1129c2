// The window's context, built on a thread of its own with a large stack before the window opens.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "window/embedded_content.h"
#include "window/window_context.h"

namespace zelvar {
namespace {

TEST(WindowContext, HoldsTheWindowOfTheTable) {
    auto context = build_window_context();
    ASSERT_TRUE(context) << context.error().text();
    EXPECT_EQ(context->product_name, "Zelvar Setup");
    EXPECT_EQ(context->identifier, "zz.zelvar.installer");
    EXPECT_EQ(context->label, "main");
    EXPECT_EQ(context->title, "Zelvar Setup");
    EXPECT_EQ(context->page, "/index.html");
    EXPECT_EQ(context->width, 660);
    EXPECT_EQ(context->height, 380);
    // resizable, maximizable, minimizable, closable, decorations, shadow, transparent, visible,
    // focused, fullscreen, maximized, always on top, in the taskbar
    const bool flags[] = {context->resizable,  context->maximizable, context->minimizable,  context->closable,
                          context->decorations, context->shadow,      context->transparent, context->visible,
                          context->focused,    context->fullscreen,  context->maximized,    context->always_on_top,
                          context->in_taskbar};
    const bool expected[] = {false, false, true, true, false, true, false, true, true, false, false, false, true};
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i], expected[i]) << "flag " << i;
    EXPECT_EQ(context->assets, embedded_paths());
    ASSERT_FALSE(context->assets.empty());
    EXPECT_EQ(context->assets.front(), "/index.html");
}

// Uses about `depth` x 64 KiB of stack, touching every page on the way down.
__attribute__((noinline)) int use_stack(int depth) {
    volatile char frame[64 * 1024];
    std::memset(const_cast<char*>(frame), depth, sizeof frame);
    return depth == 0 ? frame[0] : use_stack(depth - 1) + frame[100];
}

TEST(WindowContext, OwnThreadHasAnEightMebibyteStack) {
    DWORD worker = 0;
    ULONG_PTR low = 0, high = 0;
    int used = -1;
    ASSERT_TRUE(run_on_own_thread(CONTEXT_STACK_RESERVATION, [&] {
        worker = ::GetCurrentThreadId();
        ::GetCurrentThreadStackLimits(&low, &high);
        used = use_stack(96);  // 6 MiB: far beyond the main thread's 1 MiB
    }));
    EXPECT_NE(worker, ::GetCurrentThreadId());
    EXPECT_GE(high - low, CONTEXT_STACK_RESERVATION);
    EXPECT_GE(used, 0);
}

TEST(WindowContext, BuiltOnItsOwnThread) {
    auto context = build_window_context_on_own_thread();
    ASSERT_TRUE(context) << context.error().text();
    EXPECT_EQ(context->title, "Zelvar Setup");
}

TEST(WindowContext, AThreadThatCannotBeMadeIsNamed) {
    bool ran = false;
    // No address space can hold this reservation.
    const std::size_t impossible = std::size_t(1) << 62;
    Status status = run_on_own_thread(impossible, [&] { ran = true; });
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().text().find("(os error "), std::string::npos) << status.error().text();
    EXPECT_FALSE(ran);

    auto context = build_window_context_on_own_thread(impossible);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().outermost(), "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace zelvar
