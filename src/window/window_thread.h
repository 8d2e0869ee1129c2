// Work handed to the window's thread by other threads (answers of async commands, progress
// events), run in order by the window's message loop.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace zelvar {

class WindowThreadQueue {
public:
    // Wakes `window` with `message` whenever work arrives; its window procedure calls run_pending().
    WindowThreadQueue(HWND window, UINT message) : window_(window), message_(message) {}
    WindowThreadQueue(const WindowThreadQueue&) = delete;
    WindowThreadQueue& operator=(const WindowThreadQueue&) = delete;

    // Any thread. False (and the work dropped) once the queue is closed.
    bool post(std::function<void()> work);
    // The window's thread: runs everything queued so far, oldest first.
    void run_pending();
    // The window's thread, when the window goes: later work is dropped, and so is what waits.
    void close();

private:
    HWND window_;
    UINT message_;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    bool closed_ = false;
};

}  // namespace zelvar
