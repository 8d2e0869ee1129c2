// The page's requests to its host and the host's answers and events, as JSON messages
// (the format of ui/README.md), and the dispatcher that carries requests to the command bridge.
// Shared by every window host; no web view or socket in here.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/task_runtime.h"
#include "window/bridge.h"

namespace zelvar {

// One request of the page: {"id": n, "kind": "invoke" | "version" | "close" | "drag", ...}.
struct PageRequest {
    std::int64_t id = 0;
    std::string kind;
    std::string command;                            // "invoke" only
    nlohmann::json args = nlohmann::json::object();  // "invoke" only
};

// Fails when the text is not a JSON object with a positive integer `id` (such a request
// cannot be answered). Everything else is checked by the dispatcher, which answers it.
Result<PageRequest> parse_page_request(std::string_view text);

// {"id": n, "ok": true, "value": v} or {"id": n, "ok": false, "error": "text"}.
std::string answer_message(std::int64_t id, const CommandAnswer& answer);

// {"event": name, "payload": p}; a payload that is not JSON is sent as null.
std::string event_message(std::string_view event, std::string_view json_payload);

// What the page can ask of its window besides commands.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void close_window() = 0;  // the page's own window; ends the message loop
    virtual void start_drag() = 0;    // move the window with the pointer that is down
};

class PageDispatcher {
public:
    // Receives the answer message of one request. Sync kinds answer before handle() returns;
    // async commands answer later from a worker thread of the runtime.
    using Reply = std::function<void(std::string answer)>;

    PageDispatcher(const CommandBridge& bridge, TaskRuntime& runtime, WindowControl& window)
        : bridge_(bridge), runtime_(runtime), window_(window) {}

    // Handles one request message; called on the window's thread. A message that cannot be
    // answered is logged and dropped; every other one gets exactly one reply.
    void handle(std::string_view message, const Reply& reply);

    // Async commands started and not yet answered.
    int running_tasks() const { return counters_->running.load(); }
    // Whether an install or uninstall is running (closing the window now would cut it short).
    bool pipeline_running() const { return counters_->pipelines.load() > 0; }

private:
    struct Counters {
        std::atomic<int> running{0};
        std::atomic<int> pipelines{0};
    };
    void invoke(const PageRequest& request, const Reply& reply);

    const CommandBridge& bridge_;
    TaskRuntime& runtime_;
    WindowControl& window_;
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

}  // namespace zelvar
