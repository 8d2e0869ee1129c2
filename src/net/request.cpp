#include "net/request.h"

namespace zelvar {
namespace {

Error with_optional_context(Error error, const std::string& context) {
    return context.empty() ? std::move(error) : std::move(error).context(context);
}

// Judges the status, then hands the response on.
class StatusJudge final : public ResponseHandler {
public:
    StatusJudge(const HttpRequest& request, ResponseHandler& next) : request_(request), next_(next) {}

    Status on_response(const HttpResponse& response) override {
        if (request_.judge_status) {
            if (auto judged = request_.judge_status(response); !judged) return judged;
        } else if (response.status >= 400 && response.status <= 599) {
            return fail(with_optional_context(status_error(response), request_.error_status_context));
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
    if (!client) return fail(with_optional_context(std::move(client.error()), request.build_context));
    StatusJudge judge(request, handler);
    auto got = client->get(request.url, judge);
    if (!got) {
        HttpFailure& failure = got.error();
        switch (failure.stage) {
            case HttpStage::send: return fail(with_optional_context(std::move(failure.error), request.send_context));
            case HttpStage::body: return fail(with_optional_context(std::move(failure.error), request.body_context));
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
