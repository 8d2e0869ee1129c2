// One GET to the download server, the way every caller makes it: the client built with the
// program's one setup, the response's status judged before its head reaches the caller, and
// each kind of failure under the caller's own words. A rule for every request belongs here or
// in the client (http_client.h), never in a caller.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "net/http_client.h"

namespace zelvar {

struct HttpRequest {
    std::string url{};
    HttpClientOptions options{};
    // Contexts put over the client's errors; empty: the error as it is.
    std::string build_context{};  // the client could not be built
    std::string send_context{};   // before the final response's head (connection, TLS, redirects)
    std::string body_context{};   // while reading the body
    // By default a 4xx or 5xx status fails with status_error() under this context (none when
    // empty); judge_status, when set, decides instead.
    std::string error_status_context{};
    std::function<Status(const HttpResponse&)> judge_status{};
    // The longest body taken; none: no bound. A body that announces more, or whose bytes pass
    // it, fails with body_too_large (a message of its own) at once: the transfer ends there and
    // the chunk that passes it never reaches the handler.
    std::optional<std::uint64_t> max_body_bytes{};
    std::string body_too_large{};
};

// The response goes to handler once its status has passed; the handler's own errors come back
// as they are.
Status http_get(const HttpRequest& request, ResponseHandler& handler);

// The whole body in memory. Running out of memory for it fails with "out of memory" under
// body_context.
Result<std::vector<std::uint8_t>> http_get_whole(const HttpRequest& request);

}  // namespace zelvar
