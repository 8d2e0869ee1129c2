#include "window/window_thread.h"

namespace zelvar {

bool WindowThreadQueue::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        work_.push_back(std::move(work));
    }
    // One wake-up per item is harmless: run_pending drains whatever is there.
    ::PostMessageW(window_, message_, 0, 0);
    return true;
}

void WindowThreadQueue::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(work_);
    }
    for (auto& work : batch) work();
}

void WindowThreadQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(work_);
    }
    // Destroyed outside the lock: a dropped item may own things that post again.
}

}  // namespace zelvar
