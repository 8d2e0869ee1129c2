#include "window/page_messages.h"

#include <exception>
#include <limits>
#include <new>

#include "core/constants.h"
#include "core/log.h"

namespace zelvar {
namespace {

using json = nlohmann::json;

// Texts from the system are already valid UTF-8; replace rather than throw if one is not.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// The command's answer; a command that throws (it should not) still answers.
CommandAnswer run_command(const CommandBridge& bridge, const std::string& name, const json& args) {
    try {
        return bridge.call(name, args);
    } catch (const std::bad_alloc&) {
        // As the windowless runs answer it: an error of the run, not of the command.
        return CommandAnswer::failure("out of memory");
    } catch (const std::exception& e) {
        return CommandAnswer::failure("command " + name + " failed: " + e.what());
    }
}

}  // namespace

Result<PageRequest> parse_page_request(std::string_view text) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("the request is not JSON");
    if (!doc.is_object()) return fail("the request is not a JSON object");
    auto id = doc.find("id");
    if (id == doc.end() || !id->is_number_integer()) return fail("the request has no integer id");
    const bool positive = id->is_number_unsigned()
                              ? id->get<std::uint64_t>() - 1 < std::uint64_t(std::numeric_limits<std::int64_t>::max())
                              : id->get<std::int64_t>() > 0;
    if (!positive)
        return fail("the request's id is not a positive integer");

    PageRequest request;
    request.id = id->get<std::int64_t>();
    if (auto kind = doc.find("kind"); kind != doc.end() && kind->is_string()) request.kind = kind->get<std::string>();
    if (auto command = doc.find("command"); command != doc.end() && command->is_string())
        request.command = command->get<std::string>();
    if (auto args = doc.find("args"); args != doc.end()) request.args = std::move(*args);
    return request;
}

std::string answer_message(std::int64_t id, const CommandAnswer& answer) {
    json message = {{"id", id}, {"ok", answer.ok}};
    if (answer.ok) message["value"] = answer.value;
    else message["error"] = answer.error;
    return dump(message);
}

std::string event_message(std::string_view event, std::string_view json_payload) {
    json payload = json::parse(json_payload, nullptr, false);
    if (payload.is_discarded()) payload = nullptr;
    return dump(json{{"event", std::string(event)}, {"payload", std::move(payload)}});
}

void PageDispatcher::handle(std::string_view message, const Reply& reply) {
    auto request = parse_page_request(message);
    if (!request) {
        write_log_line("[installer] page request dropped: " + request.error().text());
        return;
    }
    const std::int64_t id = request->id;
    if (request->kind == "invoke") return invoke(*request, reply);
    if (request->kind == "version") return reply(answer_message(id, CommandAnswer::success(std::string(SETUP_VERSION))));
    if (request->kind == "close") {
        // Answered first: the window and its page go away with the close.
        reply(answer_message(id, CommandAnswer::success()));
        return window_.close_window();
    }
    if (request->kind == "drag") {
        window_.start_drag();
        return reply(answer_message(id, CommandAnswer::success()));
    }
    reply(answer_message(id, CommandAnswer::failure("unknown request kind \"" + request->kind + "\"")));
}

void PageDispatcher::invoke(const PageRequest& request, const Reply& reply) {
    const std::int64_t id = request.id;
    if (request.command.empty()) {
        return reply(answer_message(id, CommandAnswer::failure("the request names no command")));
    }
    // Unknown names are answered by the bridge itself, at once.
    const auto info = CommandBridge::info_of(request.command);
    if (!info || info->kind != CommandKind::async) {
        return reply(answer_message(id, run_command(bridge_, request.command, request.args)));
    }
    const bool pipeline = info->pipeline;
    counters_->running.fetch_add(1);
    if (pipeline) counters_->pipelines.fetch_add(1);
    // The counters outlive the dispatcher: a task may still run when the window has gone.
    runtime_.spawn([bridge = &bridge_, counters = counters_, pipeline, request, reply] {
        CommandAnswer answer = run_command(*bridge, request.command, request.args);
        reply(answer_message(request.id, answer));
        if (pipeline) counters->pipelines.fetch_sub(1);
        counters->running.fetch_sub(1);
    });
}

}  // namespace zelvar
