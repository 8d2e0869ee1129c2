/*
 * Performs one GET with a newly built client and puts the caller's words over the client's
 * failures. http_get places RequestRules between the client and the caller's handler, so status
 * and size are checked before a head or chunk is passed on. http_get_whole runs on top of http_get
 * with a handler that gathers the chunks into a vector.
 */
#include "net/request.h"

#include <algorithm>
#include <new>

namespace zelvar {
namespace {

// Judges the status and holds the body to its bound, then hands the response on.
class RequestRules final : public ResponseHandler {
public:
    RequestRules(const HttpRequest& request, ResponseHandler& next) : request_(request), next_(next) {}

    Status on_response(const HttpResponse& response) override {
        if (request_.judge_status) {
            if (auto judged = request_.judge_status(response); !judged) return judged;
        } else if (response.status >= 400 && response.status <= 599) {
            return fail(status_error(response).context_unless_empty(request_.error_status_context));
        }
        // A response that states no length counts as 0 here and passes any bound; the running
        // count in on_body_chunk then holds it.
        if (past_bound(response.content_length.value_or(0))) return fail(request_.body_too_large);
        return next_.on_response(response);
    }

    Status on_body_chunk(std::span<const std::uint8_t> chunk) override {
        // Counted before the check, so the chunk that crosses the bound is refused whole. With a
        // bound of 10, chunks of 6 and 4 pass, since 10 is not above 10, and one more byte fails.
        received_ += chunk.size();
        if (past_bound(received_)) return fail(request_.body_too_large);
        return next_.on_body_chunk(chunk);
    }

private:
    bool past_bound(std::uint64_t bytes) const { return request_.max_body_bytes && bytes > *request_.max_body_bytes; }

    // Borrowed, not copied: the request and the next handler must outlive this object.
    const HttpRequest& request_;
    ResponseHandler& next_;
    std::uint64_t received_ = 0;
};

}  // namespace

Status http_get(const HttpRequest& request, ResponseHandler& handler) {
    auto client = HttpClient::build(request.options);
    if (!client) return fail(std::move(client.error()).context_unless_empty(request.build_context));
    RequestRules rules(request, handler);
    auto got = client->get(request.url, rules);
    if (!got) {
        HttpFailure& failure = got.error();
        switch (failure.stage) {
            case HttpStage::send: return fail(std::move(failure.error).context_unless_empty(request.send_context));
            case HttpStage::body: return fail(std::move(failure.error).context_unless_empty(request.body_context));
            // No context is added here: a handler's error, including a refusal by RequestRules,
            // already carries its own words.
            case HttpStage::handler: return fail(std::move(failure.error));
        }
    }
    return {};
}

Result<std::vector<std::uint8_t>> http_get_whole(const HttpRequest& request) {
    std::vector<std::uint8_t> body;
    // Adds body_context itself, because http_get returns a handler's error without one.
    auto out_of_memory = [&] { return fail(Error::message("out of memory").context_unless_empty(request.body_context)); };
    CallbackHandler collect;
    // An announced length within the bound is room taken once, so the body never regrows.
    collect.response = [&](const HttpResponse& response) -> Status {
        // Without a bound nothing is reserved on the server's word alone; the vector grows as
        // bytes arrive.
        if (!request.max_body_bytes || !response.content_length) return {};
        try {
            body.reserve(static_cast<std::size_t>(std::min(*response.content_length, *request.max_body_bytes)));
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        return {};
    };
    collect.body_chunk = [&](std::span<const std::uint8_t> chunk) -> Status {
        try {
            body.insert(body.end(), chunk.begin(), chunk.end());
        } catch (const std::bad_alloc&) {
            return out_of_memory();
        }
        return {};
    };
    if (auto got = http_get(request, collect); !got) return fail(std::move(got.error()));
    return body;
}

}  // namespace zelvar
