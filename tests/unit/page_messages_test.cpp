// The page's messages carried to the command bridge and back, without any window: what every
// window host relies on.
#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <mutex>
#include <thread>

#include "core/constants.h"
#include "core/test_memory_limit.h"
#include "support/test_support.h"
#include "window/page_messages.h"

namespace zelvar {
namespace {

using json = nlohmann::json;

// An id is what makes a request answerable, so the table turns mostly on it: 1, 7 and
// 9223372036854775807 (the largest signed 64-bit value) pass, while a missing, zero, negative,
// fractional, quoted or larger id is refused, as is text that is no JSON object.
TEST(PageRequest, ParsesOnlyAnswerableRequests) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"id":7,"kind":"invoke","command":"run_install","args":{"opts":{}}})", true},
        {R"({"id":1,"kind":"version"})", true},
        {R"({"id":9223372036854775807,"kind":"close"})", true},
        {R"({"kind":"version"})", false},            // no id: nobody to answer
        {R"({"id":0,"kind":"version"})", false},
        {R"({"id":-3,"kind":"version"})", false},
        {R"({"id":1.5,"kind":"version"})", false},
        {R"({"id":"7","kind":"version"})", false},
        {R"({"id":18446744073709551615,"kind":"x"})", false},
        {R"([{"id":1}])", false},
        {"not json", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_page_request(c.text).has_value(), c.ok) << c.text;

    auto request = parse_page_request(R"({"id":7,"kind":"invoke","command":"open_link","args":{"which":"site"}})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 7);
    EXPECT_EQ(request->kind, "invoke");
    EXPECT_EQ(request->command, "open_link");
    EXPECT_EQ(request->args, json({{"which", "site"}}));
    // Missing pieces are left for the dispatcher to answer.
    auto bare = parse_page_request(R"({"id":2})");
    ASSERT_TRUE(bare);
    // An absent kind becomes empty text and absent args an empty object, not null, so code behind
    // the parser can read both without checking first.
    EXPECT_EQ(bare->kind, "");
    EXPECT_EQ(bare->args, json::object());
}

TEST(PageMessages, AnswersAndEventsAreJsonThePageReads) {
    // Answers are parsed before they are compared, so key order and spacing do not count, but a
    // dropped key does: a null value must still be sent as a value key.
    EXPECT_EQ(json::parse(answer_message(7, CommandAnswer::success(nullptr))), json({{"id", 7}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(json::parse(answer_message(8, CommandAnswer::success("C:\\Zelvar"))),
              json({{"id", 8}, {"ok", true}, {"value", "C:\\Zelvar"}}));
    const std::string error = "download payload: \"quoted\" \\ and a line\nbreak";
    EXPECT_EQ(json::parse(answer_message(9, CommandAnswer::failure(error))),
              json({{"id", 9}, {"ok", false}, {"error", error}}));
    // Text that is not UTF-8 cannot stop an answer from going out.
    EXPECT_EQ(json::parse(answer_message(10, CommandAnswer::failure("bad \xff byte")))["error"], "bad \xef\xbf\xbd byte");

    // The payload is handed over as JSON text and must arrive as a nested object, not as a quoted
    // string.
    EXPECT_EQ(json::parse(event_message("install-progress", R"({"stage":"Unpacking","progress":0.75})")),
              json({{"event", "install-progress"}, {"payload", {{"stage", "Unpacking"}, {"progress", 0.75}}}}));
    // A payload that does not parse goes out as null, so the page still learns which event
    // happened.
    EXPECT_EQ(json::parse(event_message("uninstall-progress", "{broken")), json({{"event", "uninstall-progress"}, {"payload", nullptr}}));
}

class RecordingWindow : public WindowControl {
public:
    std::vector<std::string> actions;
    void close_window() override { actions.push_back("close"); }
    void start_drag() override { actions.push_back("drag"); }
};


// One answer, with the thread that gave it.
struct Answer {
    json message;
    DWORD thread = 0;
};

// Members are destroyed in reverse order: the dispatcher first, then the runtime, and only then
// the bridge, the event sink and the window that commands may still be using. Keep that order when
// adding members.
class Dispatcher : public ::testing::Test {
protected:
    RecordingWindow window;
    test::EventLines events;
    // A command line holding just the program name; current_mode answers install for it.
    CommandBridge bridge{CommandLine({"setup.exe"}), &events};
    // One worker, so a single blocked task is enough to keep later ones queued.
    std::unique_ptr<TaskRuntime> runtime = std::move(*TaskRuntime::create(1));
    PageDispatcher dispatcher{bridge, *runtime, window};

    // Handles one message; the future completes with its answer.
    std::future<Answer> send(const json& message) { return send_text(message.dump()); }
    std::future<Answer> send_text(const std::string& text) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        // The callback holds the last reference to the promise once this function returns.
        // Dropping it uncalled destroys the promise, and the future then throws std::future_error
        // instead of waiting for good. The thread id is read inside the callback, so it names the
        // thread that answered.
        dispatcher.handle(text, [promise](std::string answer) {
            promise->set_value({json::parse(answer), ::GetCurrentThreadId()});
        });
        return future;
    }
    // A zero wait only polls: it reports whether the answer is already there and never blocks.
    static bool ready(std::future<Answer>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

TEST_F(Dispatcher, QuickRequestsAreAnsweredOnTheCallingThreadBeforeHandleReturns) {
    auto version = send({{"id", 1}, {"kind", "version"}});
    ASSERT_TRUE(ready(version));
    Answer a = version.get();
    EXPECT_EQ(a.message, json({{"id", 1}, {"ok", true}, {"value", std::string(SETUP_VERSION)}}));
    EXPECT_EQ(a.thread, ::GetCurrentThreadId());

    auto mode = send({{"id", 2}, {"kind", "invoke"}, {"command", "current_mode"}, {"args", json::object()}});
    ASSERT_TRUE(ready(mode));
    EXPECT_EQ(mode.get().message, json({{"id", 2}, {"ok", true}, {"value", "install"}}));

    // Without args the command still gets an (empty) argument object.
    auto theme = send({{"id", 3}, {"kind", "invoke"}, {"command", "current_theme"}});
    ASSERT_TRUE(ready(theme));
    EXPECT_TRUE(theme.get().message["ok"]);
    EXPECT_EQ(dispatcher.running_tasks(), 0);
}

TEST_F(Dispatcher, RequestsTheBridgeOrDispatcherRefuse) {
    struct Case {
        json request;
        std::string error;
    };
    // Each row gets as far as its own check: an unknown command, a missing argument, no command
    // name, an unknown kind, and no kind at all, which reads as the empty kind.
    const Case cases[] = {
        {{{"id", 4}, {"kind", "invoke"}, {"command", "format_disk"}, {"args", json::object()}}, "command format_disk not found"},
        {{{"id", 5}, {"kind", "invoke"}, {"command", "open_link"}, {"args", json::object()}},
         "command open_link is missing its argument `which`"},
        {{{"id", 6}, {"kind", "invoke"}, {"args", json::object()}}, "the request names no command"},
        {{{"id", 7}, {"kind", "explode"}}, "unknown request kind \"explode\""},
        {{{"id", 8}}, "unknown request kind \"\""},
    };
    for (const auto& c : cases) {
        auto answer = send(c.request);
        ASSERT_TRUE(ready(answer)) << c.request.dump();
        EXPECT_EQ(answer.get().message, json({{"id", c.request["id"]}, {"ok", false}, {"error", c.error}}));
    }
    EXPECT_TRUE(window.actions.empty());
}

TEST_F(Dispatcher, UnanswerableMessagesAreLoggedAndDropped) {
    test::LogLines log;
    auto answer = send_text(R"({"kind":"close"})");
    EXPECT_THROW(answer.get(), std::future_error);  // the reply was dropped without a call
    EXPECT_TRUE(window.actions.empty());  // nothing runs for a request without an id
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[installer] page request dropped: the request has no integer id\n"}));
}

TEST_F(Dispatcher, CloseIsAnsweredBeforeTheWindowGoesAndDragStarts) {
    std::vector<std::string> order;
    // handle is called directly because the reply must look at the window as it is answered: the
    // actions recorded so far are copied in after the answer. A close that ran first would add a
    // second entry to order, so the single entry below proves the sequence.
    dispatcher.handle(R"({"id":11,"kind":"close"})", [&](std::string answer) {
        order.push_back("answer " + json::parse(answer).dump());
        order.insert(order.end(), window.actions.begin(), window.actions.end());
    });
    EXPECT_EQ(order, (std::vector<std::string>{R"(answer {"id":11,"ok":true,"value":null})"}));
    EXPECT_EQ(window.actions, (std::vector<std::string>{"close"}));

    auto drag = send({{"id", 12}, {"kind", "drag"}});
    ASSERT_TRUE(ready(drag));
    EXPECT_EQ(drag.get().message, json({{"id", 12}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(window.actions, (std::vector<std::string>{"close", "drag"}));
}

TEST_F(Dispatcher, LongCommandsRunOnTheRuntimeAndAnswerFromThere) {
    // Hold the runtime's only worker so the command's task is visibly queued.
    std::promise<void> gate;
    // A std::future cannot be copied; the shared one can be captured by value and keeps its state
    // alive for the waiting task.
    auto gate_open = gate.get_future().share();
    runtime->spawn([gate_open] { gate_open.wait(); });

    // Apps is not a full path, so the command ends with an error on the worker instead of
    // installing.
    auto install = send({{"id", 21},
                         {"kind", "invoke"},
                         {"command", "run_install"},
                         {"args", {{"opts", {{"desktopShortcut", true}, {"installDir", "Apps"}}}}}});
    auto launch = send({{"id", 22}, {"kind", "invoke"}, {"command", "launch_app"}, {"args", json::object()}});
    EXPECT_FALSE(ready(install));
    EXPECT_EQ(dispatcher.running_tasks(), 2);
    EXPECT_TRUE(dispatcher.pipeline_running());
    // The window stays live meanwhile: quick requests are still answered at once.
    auto version = send({{"id", 23}, {"kind", "version"}});
    EXPECT_TRUE(ready(version));

    gate.set_value();
    ASSERT_EQ(install.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    Answer a = install.get();
    EXPECT_NE(a.thread, ::GetCurrentThreadId());
    EXPECT_EQ(a.message, json({{"id", 21}, {"ok", false}, {"error", "Choose a full path, for example D:\\Apps."}}));
    ASSERT_EQ(launch.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(launch.get().message["id"], 22);
    // The pipeline's progress reached the window's event sink from the worker.
    const auto sent = events.sent();
    ASSERT_FALSE(sent.empty());
    // rfind with position 0 tries only the start of the text, so 0 means the event begins with
    // these words.
    EXPECT_EQ(sent.front().rfind("install-progress {\"stage\":", 0), 0u) << sent.front();
    // The count may drop only after the answer is out, so it is polled for up to 100 times 20 ms,
    // two seconds.
    for (int i = 0; i < 100 && dispatcher.running_tasks() > 0; ++i) ::Sleep(20);
    EXPECT_EQ(dispatcher.running_tasks(), 0);
    EXPECT_FALSE(dispatcher.pipeline_running());
}

// A pipeline that runs out of memory answers as the windowless runs report it.
TEST_F(Dispatcher, AnAllocationThatFailsInACommandIsAnsweredAsOutOfMemory) {
    std::promise<void> gate;
    auto gate_open = gate.get_future().share();
    runtime->spawn([gate_open] { gate_open.wait(); });
    const std::string huge_folder(4 << 20, 'x');  // copied by the command, past the limit below
    auto install = send({{"id", 41},
                         {"kind", "invoke"},
                         {"command", "run_install"},
                         {"args", {{"opts", {{"desktopShortcut", true}, {"installDir", huge_folder}}}}}});
    // The limit is 1 MiB against a folder name of 4 MiB. It is set after send, which dumps the
    // same name itself, and before the gate opens, so the failing allocation falls in the command.
    set_test_memory_limit_for_tests(std::size_t{1} << 20);
    gate.set_value();
    const bool answered = install.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Lifted before the assertion: a failed ASSERT_TRUE leaves the function, and the limit would
    // stay on for later tests.
    set_test_memory_limit_for_tests(std::nullopt);
    ASSERT_TRUE(answered);
    EXPECT_EQ(install.get().message, json({{"id", 41}, {"ok", false}, {"error", "out of memory"}}));
}

TEST_F(Dispatcher, BadArgumentsOfALongCommandAreAnsweredByTheBridge) {
    auto answer = send({{"id", 31}, {"kind", "invoke"}, {"command", "run_uninstall"}, {"args", {{"opts", {{"deleteSettings", "yes"}}}}}});
    // Waits instead of polling, since this answer need not come from the calling thread.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get().message,
              json({{"id", 31}, {"ok", false}, {"error", "command run_uninstall: argument `opts` needs `deleteSettings` (a boolean)"}}));
    EXPECT_TRUE(events.sent().empty());  // no command code ran
}

}  // namespace
}  // namespace zelvar
