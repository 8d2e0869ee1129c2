// The worker pool that runs pipelines and network checks off the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/task_runtime.h"

namespace zelvar {
namespace {

TEST(TaskRuntime, BlockOnRunsElsewhereAndReturnsTheResult) {
    auto runtime = TaskRuntime::create();
    ASSERT_TRUE(runtime);
    auto caller = std::this_thread::get_id();
    auto worker = (*runtime)->block_on([] { return std::this_thread::get_id(); });
    EXPECT_NE(worker, caller);
    EXPECT_EQ((*runtime)->block_on([] { return 41 + 1; }), 42);
}

TEST(TaskRuntime, ShutdownFinishesQueuedWorkAndNeverHangs) {
    // Many create/run/destroy cycles: a missed wake-up at shutdown would hang here.
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> done{0};
        {
            auto runtime = TaskRuntime::create(2);
            ASSERT_TRUE(runtime);
            for (int i = 0; i < 5; ++i) (void)(*runtime)->spawn([&] { done++; });
            (*runtime)->block_on([] { return 0; });
        }
        EXPECT_EQ(done.load(), 5);
    }
}

TEST(TaskRuntime, TwoTasksRunAtTheSameTime) {
    auto runtime = TaskRuntime::create(2);
    ASSERT_TRUE(runtime);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    auto task = [&] {
        int now = ++running;
        for (int old = peak; now > old && !peak.compare_exchange_weak(old, now);) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --running;
        return 0;
    };
    auto a = (*runtime)->spawn(task);
    auto b = (*runtime)->spawn(task);
    a.get();
    b.get();
    EXPECT_EQ(peak.load(), 2);
}

}  // namespace
}  // namespace zelvar
