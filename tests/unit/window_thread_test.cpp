// Work handed to the window's thread: events and answers from workers run there, in order.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "window/window_thread.h"

namespace zelvar {
namespace {

// Drives a WindowThreadQueue through a real message loop. The queue is given a window and a
// message number, and the window's procedure answers that message by calling run_pending. Each
// test makes its QueueWindow and calls pump_until on the same thread, because a window's messages
// are dispatched only on the thread that created it. One test checks the thread and order of
// posted work, the other what close does to work still waiting.
constexpr UINT WM_QUEUED = WM_APP + 7;

// A message-only window whose procedure drains the queue, as the hosts' windows do.
class QueueWindow {
public:
    QueueWindow() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"ZelvarQueueTestWindow";
        ::RegisterClassExW(&window_class);
        hwnd = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 window_class.hInstance, nullptr);
        queue = std::make_unique<WindowThreadQueue>(hwnd, WM_QUEUED);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
    }
    // The queue member is destroyed after this body, so the pointer in the window's user data is
    // still valid for messages sent during DestroyWindow.
    ~QueueWindow() { ::DestroyWindow(hwnd); }

    // Runs the message loop until `done` or the time is up.
    bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
        const DWORD start = ::GetTickCount();
        // Messages are drained before the wait, and the wait is capped at 20 ms, so `done` is
        // asked again even when no message arrives.
        while (!done()) {
            // Unsigned subtraction keeps the elapsed time right when the tick count wraps past
            // zero.
            if (::GetTickCount() - start > timeout_ms) return false;
            MSG message;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return true;
    }

    HWND hwnd = nullptr;
    std::unique_ptr<WindowThreadQueue> queue;

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* queue = reinterpret_cast<WindowThreadQueue*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Messages sent while CreateWindowExW runs come before the user data is set, so the
        // pointer can be null here.
        if (message == WM_QUEUED && queue) {
            queue->run_pending();
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
};

TEST(WindowThreadQueue, WorkFromOtherThreadsRunsOnTheWindowThreadInOrder) {
    QueueWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    const DWORD window_thread = ::GetCurrentThreadId();
    constexpr int per_worker = 200;
    // No lock guards these lists: the tasks should all run on this thread, which also reads them
    // afterwards.
    std::vector<int> seen[2];
    std::atomic<int> ran{0};
    std::atomic<bool> elsewhere{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < per_worker; ++i)
                EXPECT_TRUE(window.queue->post([&, w, i] {
                    if (::GetCurrentThreadId() != window_thread) elsewhere = true;
                    seen[w].push_back(i);
                    ++ran;
                }));
        });
    ASSERT_TRUE(window.pump_until([&] { return ran.load() == 2 * per_worker; }));
    for (auto& worker : workers) worker.join();
    EXPECT_FALSE(elsewhere.load());
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), std::size_t(per_worker));
        for (int i = 0; i < per_worker; ++i) EXPECT_EQ(list[i], i);  // each sender's order is kept
    }
}

TEST(WindowThreadQueue, NothingRunsOnceTheWindowHasGone) {
    QueueWindow window;
    bool ran = false;
    auto owned = std::make_shared<int>(1);
    std::weak_ptr<int> watch = owned;
    ASSERT_TRUE(window.queue->post([&ran, owned] { ran = true; }));
    // The queued closure now holds the last reference, so `watch` expires when the queue destroys
    // it.
    owned.reset();
    window.queue->close();  // before the loop ever ran it
    EXPECT_TRUE(watch.expired());  // what waited is let go at once
    EXPECT_FALSE(window.queue->post([&ran] { ran = true; }));
    // `done` never holds, so this dispatches whatever the first post left in the message queue for
    // about 200 ms, then returns false as expected.
    window.pump_until([] { return false; }, 200);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zelvar
