// The worker pool that runs pipelines and network checks off the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <new>
#include <string>
#include <vector>

#include "core/task_runtime.h"
#include "support/test_support.h"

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

// An allocation that fails inside a task that returns a Result or a Status becomes that
// error; any other task hands the exception on to its waiter as before.
TEST(TaskRuntime, ATaskThatRunsOutOfMemoryCompletesWithAnError) {
    auto runtime = TaskRuntime::create();
    ASSERT_TRUE(runtime);
    const std::size_t large = std::size_t{4} << 20;
    std::vector<char> kept;  // outside the task, so that the allocation cannot be left out
    test::ScopedMemoryLimit limit(1 << 20);

    Status status = (*runtime)->block_on([&]() -> Status {
        kept.resize(large);
        return {};
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().text(), "out of memory");

    Result<std::string> text = (*runtime)->block_on([&]() -> Result<std::string> { return std::string(large, 'x'); });
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "out of memory");

    EXPECT_THROW((*runtime)->block_on([&] {
        kept.resize(large);
        return kept.size();
    }),
                 std::bad_alloc);
    // Within the limit the same tasks run as always.
    EXPECT_EQ((*runtime)->block_on([&]() -> Result<std::size_t> {
        kept.resize(1000);
        return kept.size();
    }),
              Result<std::size_t>(1000));
}

}  // namespace
}  // namespace zelvar
