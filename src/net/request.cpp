#include "net/request.h"

namespace zelvar {
namespace {

// Judges the status, then hands the response on.
class StatusJudge final : public ResponseHandler {
public:
    StatusJudge(const HttpRequest& request, ResponseHandler& next) : request_(request), next_(next) {}

    Status on_response(const HttpResponse& response) override {
        if (request_.judge_status) {
            if (auto judged = request_.judge_status(response); !judged) return judged;
        } else if (response.status >= 400 && response.status <= 599) {
            return fail(status_error(response).context_unless_empty(request_.error_status_context));
        }
        return next_.on_response(response);
    }

    Status on_body_chunk(std::span<const std::uint8_t> chunk) override { return next_.on_body_chunk(chunk); }

private:
    const HttpRequest& request_;
    ResponseHandler& next_;
};

}  // namespace

Status http_get(const HttpRequest& request, ResponseHandler& handler) {
    auto client = HttpClient::build(request.options);
    if (!client) return fail(std::move(client.error()).context_unless_empty(request.build_context));
    StatusJudge judge(request, handler);
    auto got = client->get(request.url, judge);
    if (!got) {
        HttpFailure& failure = got.error();
        switch (failure.stage) {
            case HttpStage::send: return fail(std::move(failure.error).context_unless_empty(request.send_context));
            case HttpStage::body: return fail(std::move(failure.error).context_unless_empty(request.body_context));
            case HttpStage::handler: return fail(std::move(failure.error));
        }
    }
    return {};
}

Result<std::vector<std::uint8_t>> http_get_whole(const HttpRequest& request) {
    std::vector<std::uint8_t> body;
    CallbackHandler collect;
    collect.body_chunk = [&](std::span<const std::uint8_t> chunk) -> Status {
        body.insert(body.end(), chunk.begin(), chunk.end());
        return {};
    };
    if (auto got = http_get(request, collect); !got) return fail(std::move(got.error()));
    return body;
}

}  // namespace zelvar
