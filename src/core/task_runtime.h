// The asynchronous runtime: a few worker threads that run blocking tasks
// (network requests, pipelines) while the caller waits or goes on.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/error.h"

namespace zelvar {

namespace task_runtime_detail {
template <class R>
inline constexpr bool is_result = false;
template <class T>
inline constexpr bool is_result<std::expected<T, Error>> = true;
}  // namespace task_runtime_detail

class TaskRuntime {
public:
    // Starts the workers; fails when the system cannot create a thread.
    static Result<std::unique_ptr<TaskRuntime>> create(unsigned workers = 2);
    ~TaskRuntime();  // finishes queued tasks, then joins the workers
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Queues a task; the future completes with its result. A task that returns a Result or a
    // Status and runs out of memory completes with the error "out of memory" instead of an
    // exception, so that its caller goes on as after any failure.
    template <class F>
    auto spawn(F&& task) -> std::future<decltype(task())> {
        using R = decltype(task());
        auto packaged = std::make_shared<std::packaged_task<R()>>(
            [task = std::forward<F>(task)]() mutable -> R { return run_guarded<R>(task); });
        auto result = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return result;
    }

    // Runs a task on a worker and blocks the calling thread until it completes.
    template <class F>
    auto block_on(F&& task) -> decltype(task()) {
        return spawn(std::forward<F>(task)).get();
    }

private:
    template <class R, class F>
    static R run_guarded(F& task) {
        if constexpr (task_runtime_detail::is_result<R>) {
            try {
                return task();
            } catch (const std::bad_alloc&) {
                return fail("out of memory");
            }
        } else {
            return task();
        }
    }

    TaskRuntime() = default;
    void enqueue(std::function<void()> job);
    void work();

    // A plain flag under the mutex rather than the workers' stop tokens: libstdc++ 12's
    // stop-token wait over winpthreads was seen to deadlock the shutdown (a worker stuck
    // locking, another never woken, the caller joining them for ever).
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;  // set once, under mutex_, by the destructor
    std::vector<std::jthread> workers_;
};

}  // namespace zelvar
