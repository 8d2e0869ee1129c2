/*
 * Runs queued jobs on a fixed set of threads, taking them in the order they were queued. enqueue
 * adds a job under the mutex and wakes one worker. On destruction the workers leave only once the
 * queue is empty.
 */
#include "core/task_runtime.h"

#include <system_error>

namespace zelvar {

Result<std::unique_ptr<TaskRuntime>> TaskRuntime::create(unsigned workers) {
    std::unique_ptr<TaskRuntime> runtime(new TaskRuntime());
    try {
        for (unsigned i = 0; i < workers; ++i)
            runtime->workers_.emplace_back([rt = runtime.get()] { rt->work(); });
    } catch (const std::system_error& e) {
        return fail(e.what());  // the workers already started are joined by the destructor
    }
    return runtime;
}

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so that a worker about to sleep cannot miss both the flag and the
        // wake-up.
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& w : workers_) w.join();
}

void TaskRuntime::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

void TaskRuntime::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping with nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run without the lock, so that other workers can take jobs meanwhile.
        job();
    }
}

}  // namespace zelvar
