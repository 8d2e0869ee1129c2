/*
 * Serves the embedded page and its command bridge to a browser over loopback HTTP, with a
 * message-only window in place of a visible one. run() opens the listener, creates the window,
 * starts the accept thread and then pumps messages, while every connection within the limit gets a
 * thread that parses and routes its requests. Bridge requests are posted to the window's thread,
 * and the connection's thread waits on a future for the reply. Events go the other way, from the
 * emitting thread straight to the connections registered as streams. A shared stopping flag,
 * polled while threads wait, lets stop() join them before Winsock is released.
 */
#include "window/standin/standin_host.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/dev_seams.h"
#include "core/log.h"
#include "win/file_contents.h"
#include "win/system_error.h"
#include "win/unicode.h"
#include "window/bridge.h"
#include "window/embedded_content.h"
#include "window/page_messages.h"
#include "window/standin/standin_http.h"
#include "window/window_thread.h"

namespace zelvar {
namespace {

using namespace standin;

constexpr wchar_t WINDOW_CLASS[] = L"ZelvarStandinWindow";
constexpr UINT WM_APP_QUEUED = WM_APP + 1;
// Open event streams count too, since they stay in connections_ until their thread ends.
constexpr std::size_t MAX_CONNECTIONS = 32;
// The longest a waiting thread takes to notice stopping_, and so roughly what each wait adds to a
// shutdown.
constexpr auto POLL = std::chrono::milliseconds(200);

Error socket_error(const char* what) { return win::os_error(::WSAGetLastError()).context(what); }

// One client connection; the socket closes with the last owner.
class Connection {
public:
    explicit Connection(SOCKET socket) : socket_(socket) {}
    ~Connection() { ::closesocket(socket_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SOCKET socket() const { return socket_; }
    // Whole writes only, one writer at a time (answers and events may come from any thread).
    bool send_all(std::string_view bytes) {
        std::lock_guard lock(write_mutex_);
        while (!bytes.empty()) {
            // send() takes an int length and may accept only part of the data. Capping each call
            // at 1 MiB keeps the cast in range, and the loop resends what is left: 2.5 MiB needs
            // at least three calls.
            const int n = ::send(socket_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Shuts the connection down without closing the handle, so a thread blocked in send or recv
    // returns while the socket value stays valid until the destructor.
    void end() { ::shutdown(socket_, SD_BOTH); }

private:
    SOCKET socket_;
    std::mutex write_mutex_;
};

// Waits until the socket has something to read or the host stops; false when it stops.
bool wait_readable(SOCKET socket, const std::atomic<bool>& stopping) {
    while (!stopping.load()) {
        // select() overwrites the set with its result, so it is rebuilt on each pass. Winsock
        // ignores the first argument.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        // 200 ms becomes 200000 microseconds; the seconds field is 0, so POLL has to stay below
        // one second.
        timeval timeout{0, static_cast<long>(std::chrono::microseconds(POLL).count())};
        const int ready = ::select(0, &readable, nullptr, nullptr, &timeout);
        // A select error looks the same to callers as a stop: both end their loop.
        if (ready < 0) return false;
        if (ready > 0) return true;
    }
    return false;
}

// Good for a single run, as stopping_ is never cleared again. The dispatcher is called on the
// window's thread only; accept_loop, serve and emit run on other threads and meet at mutex_.
class StandinWindow final : public WindowControl, public EventSink {
public:
    StandinWindow(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime)
        : context_(context), bridge_(cmd, this), runtime_(runtime) {}
    ~StandinWindow() override { stop(); }

    Status run();

    // EventSink: any thread. Every open event stream gets the event.
    Status emit(const std::string& event, const std::string& json_payload) override {
        // The list is copied under the lock and written to outside it, so a slow client cannot
        // hold up accepting or closing connections. The shared pointers keep a connection alive if
        // its thread ends meanwhile. A failed send is ignored here, because the connection's own
        // thread removes it from streams_.
        const std::string message = sse_message(event_message(event, json_payload));
        std::vector<std::shared_ptr<Connection>> streams;
        {
            std::lock_guard lock(mutex_);
            streams = streams_;
        }
        for (const auto& stream : streams) stream->send_all(message);
        return {};
    }
    // WindowControl: the window's thread.
    void close_window() override { ::PostQuitMessage(0); }
    void start_drag() override {}

private:
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    Status listen();
    Status announce() const;
    void accept_loop();
    void serve(std::shared_ptr<Connection> connection);
    bool answer(const std::shared_ptr<Connection>& connection, const HttpRequest& request);
    std::string bridge_answer(const std::string& body, int& status);
    void stop();

    const WindowContext& context_;
    CommandBridge bridge_;
    TaskRuntime& runtime_;
    // Filled by run() once the window exists, since the queue needs its handle.
    std::optional<PageDispatcher> dispatcher_;
    std::optional<WindowThreadQueue> queue_;
    HWND hwnd_ = nullptr;
    bool winsock_ = false;
    SOCKET listener_ = INVALID_SOCKET;
    // token_ and origin_ are written by listen() before the accept thread starts and only read
    // afterwards, so they need no lock.
    std::string token_;
    std::string origin_;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    // Guards connections_, streams_ and threads_.
    std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::shared_ptr<Connection>> streams_;
    std::vector<std::thread> threads_;
};

Status StandinWindow::listen() {
    WSADATA data;
    if (int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0)
        return fail(win::os_error(error).context("start Winsock"));
    // Recorded at once, so that stop() balances WSAStartup even when a later step here fails.
    winsock_ = true;
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == INVALID_SOCKET) return fail(socket_error("open a socket"));
    // Has to precede bind to take effect; it keeps other sockets from binding the same address and
    // port.
    BOOL exclusive = TRUE;
    ::setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(socket_error("bind to 127.0.0.1"));
    if (::listen(listener_, SOMAXCONN) != 0) return fail(socket_error("listen on 127.0.0.1"));
    int size = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fail(socket_error("read the listening port"));
    origin_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto token = new_access_token();
    if (!token) return fail(token.error());
    token_ = std::move(*token);
    return {};
}

// The address carries the token: it goes only where the caller asked for it.
Status StandinWindow::announce() const {
    const std::string url = origin_ + "/" + token_ + context_.page;
    write_log_line("[installer] stand-in window serving on " + origin_);
    if (auto file = dev_setting(DevSetting::standin_url_file))
        return with_context(win::write_whole_file(*file, url + "\n"), "write the page address");
    write_log_line("[installer] stand-in window page: " + url);
    return {};
}

Status StandinWindow::run() {
    if (auto listening = listen(); !listening) return listening;

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = WINDOW_CLASS;
    if (!::RegisterClassExW(&window_class)) return fail(win::last_os_error().context("register the window class"));
    // A message-only window: the loop of the window's thread, without anything on screen.
    hwnd_ = ::CreateWindowExW(0, WINDOW_CLASS, win::wide(context_.title).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, instance, this);
    if (!hwnd_) return fail(win::last_os_error().context("create the window"));
    queue_.emplace(hwnd_, WM_APP_QUEUED);
    dispatcher_.emplace(bridge_, runtime_, *this);

    // Started only after queue_ and dispatcher_ are filled, because a connection may use both at
    // once. If a later step returns early, the destructor's stop() joins this thread.
    acceptor_ = std::thread([this] { accept_loop(); });
    if (auto announced = announce(); !announced) return announced;

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);

    queue_->close();
    // A command still running (the page closed during an install) must not outlive the
    // objects it reports to: end the process here, as closing the window means.
    if (dispatcher_->running_tasks() > 0) ::ExitProcess(0);
    ::DestroyWindow(hwnd_);
    stop();
    return {};
}

LRESULT CALLBACK StandinWindow::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE brings the `this` given to CreateWindowExW. Messages that arrive before it find
    // a null pointer below and get default handling.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<StandinWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<StandinWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_APP_QUEUED) {
        self->queue_->run_pending();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

void StandinWindow::accept_loop() {
    while (wait_readable(listener_, stopping_)) {
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        auto connection = std::make_shared<Connection>(client);
        // Held until the thread is stored, so a connection that ends at once cannot reach its own
        // removal in serve() before it has been listed.
        std::lock_guard lock(mutex_);
        if (connections_.size() >= MAX_CONNECTIONS) continue;  // closed by its destructor
        connections_.push_back(connection);
        threads_.emplace_back([this, connection] { serve(connection); });
    }
}

void StandinWindow::serve(std::shared_ptr<Connection> connection) {
    std::string buffer;
    char chunk[16 * 1024];
    bool open = true;
    while (open && wait_readable(connection->socket(), stopping_)) {
        const int n = ::recv(connection->socket(), chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        // One read may hold several requests or only part of one. With one and a half in the
        // buffer, the first is answered and erased, and the half stays until the next recv
        // completes it.
        for (;;) {
            HttpParse parse = parse_http_request(buffer);
            if (parse.state == HttpParse::State::incomplete) break;
            // After a malformed request there is no telling where the next one starts, so the
            // connection ends.
            if (parse.state == HttpParse::State::bad) {
                connection->send_all(http_response(parse.status, {{"Connection", "close"}}, ""));
                open = false;
                break;
            }
            buffer.erase(0, parse.consumed);
            if (!answer(connection, parse.request) || parse.request.close_after) {
                open = false;
                break;
            }
        }
    }
    // Leaving connections_ frees a place under MAX_CONNECTIONS. The socket itself closes when the
    // last shared pointer goes, which may be a copy held by emit().
    std::lock_guard lock(mutex_);
    std::erase(connections_, connection);
    std::erase(streams_, connection);
}

// Answers one request; false when the connection should end.
bool StandinWindow::answer(const std::shared_ptr<Connection>& client, const HttpRequest& request) {
    Connection& connection = *client;
    const Headers plain = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    const RoutedRequest routed = route_request(request.method, request.target, token_);
    switch (routed.route) {
        case Route::forbidden: return connection.send_all(http_response(403, plain, ""));
        case Route::not_found: return connection.send_all(http_response(404, plain, ""));
        case Route::method_not_allowed: return connection.send_all(http_response(405, plain, ""));
        case Route::asset: {
            // The empty nonce has embedded_asset make a fresh one for this load. The bridge shares
            // the page's origin, so origin_ is what the policy must admit.
            auto asset = embedded_asset(routed.path, {.nonce = {}, .bridge_source = origin_});
            if (!asset) {
                write_log_line("[installer] serve " + routed.path + ": " + asset.error().text());
                return connection.send_all(http_response(500, plain, ""));
            }
            // Two levels of result: an error above is a 500, while an empty optional means no such
            // file, a 404.
            if (!*asset) return connection.send_all(http_response(404, plain, ""));
            Headers headers = plain;
            headers.emplace_back("Content-Type", (*asset)->mime_type);
            if (!(*asset)->content_security_policy.empty())
                headers.emplace_back("Content-Security-Policy", (*asset)->content_security_policy);
            return connection.send_all(http_response(200, headers, (*asset)->bytes));
        }
        case Route::bridge: {
            int status = 200;
            std::string body = bridge_answer(request.body, status);
            Headers headers = plain;
            if (status == 200) headers.emplace_back("Content-Type", "application/json");
            return connection.send_all(http_response(status, headers, body));
        }
        case Route::events: {
            // The head goes out before the stream is registered; otherwise an event from another
            // thread could precede it.
            if (!connection.send_all(event_stream_head())) return false;
            std::lock_guard lock(mutex_);
            streams_.push_back(client);
            // The stream stays open; the client's later bytes (there are none) are read and dropped.
            return true;
        }
    }
    return false;
}

// Hands the request to the window's thread and waits for its answer (a long command keeps
// this connection waiting, as the page expects).
std::string StandinWindow::bridge_answer(const std::string& body, int& status) {
    // Shared because a reply is a std::function, whose captures must be copyable, and a promise
    // can only be moved.
    auto answered = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answer = answered->get_future();
    // The body is captured by copy, since this function may return on a stop before the queued
    // call has run.
    const bool posted = queue_->post([this, body, answered] {
        dispatcher_->handle(body, [answered](std::string text) { answered->set_value(std::move(text)); });
    });
    if (!posted) {
        status = 503;
        return {};
    }
    answered.reset();  // only the request's own holders keep it now: a dropped request breaks it
    // Waits in slices rather than indefinitely: once the message loop has ended, a queued request
    // may never be answered, and stop() has to be able to join this thread.
    while (answer.wait_for(POLL) != std::future_status::ready)
        if (stopping_.load()) {
            status = 503;
            return {};
        }
    // If handle() drops the message, the last copy of the promise dies without a value. That makes
    // the future ready, and get() throws broken_promise.
    try {
        return answer.get();
    } catch (const std::future_error&) {
        status = 400;  // not a request the page could have sent: no id to answer
        return {};
    }
}

void StandinWindow::stop() {
    // run() calls this at its end and the destructor calls it again; the exchange turns the second
    // call into a no-op.
    if (stopping_.exchange(true)) return;
    // Joined first, so no connection or thread can be added while the rest is taken down.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (const auto& connection : connections_) connection->end();
        // Moved out so that the joins happen without the lock: each serve() takes mutex_ before it
        // ends, and joining under it would deadlock.
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
    // Closed only now, because the accept thread was selecting on it until it was joined.
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
    if (winsock_) ::WSACleanup();
    winsock_ = false;
}

}  // namespace

bool standin_host_requested() { return dev_setting(DevSetting::window_host) == "standin"; }

Status run_standin_window(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime) {
    // The destructor runs stop() on every way out, a failed start included, so no server thread
    // outlives the references passed in.
    StandinWindow window(context, cmd, runtime);
    return window.run();
}

}  // namespace zelvar
