// The asynchronous runtime: tasks run on its workers, and it always shuts down.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>

#include "app/task_runtime.h"

namespace zelvar {
namespace {

TEST(TaskRuntime, RunsTasksOnItsWorkers) {
    auto runtime = TaskRuntime::create(2);
    ASSERT_TRUE(runtime);
    const DWORD caller = ::GetCurrentThreadId();
    EXPECT_NE((*runtime)->block_on([] { return ::GetCurrentThreadId(); }), caller);
    auto a = (*runtime)->spawn([] { return 20; });
    auto b = (*runtime)->spawn([] { return 22; });
    EXPECT_EQ(a.get() + b.get(), 42);
}

TEST(TaskRuntime, ShutdownFinishesQueuedTasks) {
    std::atomic<int> done{0};
    {
        auto runtime = std::move(*TaskRuntime::create(1));
        for (int i = 0; i < 20; ++i)
            runtime->spawn([&done] {
                ::Sleep(1);
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 20);
}

// A worker that has just gone to sleep must still wake for the shutdown: a lost wake-up
// left the destructor (and with it the program's exit) waiting for ever.
TEST(TaskRuntime, ShutsDownEveryTime) {
    for (int i = 0; i < 150; ++i) {
        auto runtime = std::move(*TaskRuntime::create(i % 3 + 1));
        if (i % 2) {
            EXPECT_EQ(runtime->block_on([i] { return i; }), i);
        }
    }
}

}  // namespace
}  // namespace zelvar
