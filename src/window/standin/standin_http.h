// HTTP/1.1 pieces of the stand-in window host (dev builds): reading requests, routing them
// under the per-run token, and writing responses and server-sent events.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace zelvar::standin {

inline constexpr std::size_t MAX_HEAD_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_BODY_BYTES = 1 << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    bool close_after = false;  // the client asked for the connection to end after the answer

    // The first header of that name (names compare without regard to ASCII case).
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpParse {
    enum class State { incomplete, complete, bad };
    State state = State::incomplete;
    HttpRequest request;    // complete
    std::size_t consumed = 0;  // complete: bytes of the buffer that made the request
    int status = 0;         // bad: the status to answer with before closing
};

// Reads the first request at the start of `buffer`.
HttpParse parse_http_request(std::string_view buffer);

enum class Route { forbidden, not_found, method_not_allowed, asset, bridge, events };

struct RoutedRequest {
    Route route = Route::not_found;
    std::string path;  // asset: the embedded path, "/index.html"
};

// "/<token>/index.html" and the page's files (GET), "/<token>/bridge" (POST),
// "/<token>/events" (GET); a first path segment other than the token is forbidden.
RoutedRequest route_request(std::string_view method, std::string_view target, std::string_view token);

std::string_view status_reason(int status);
// A whole response with Content-Length; `headers` must not hold Content-Length.
std::string http_response(int status, const Headers& headers, std::string_view body);
// The head of the event stream, which stays open, and a first comment so the page sees it open.
std::string event_stream_head();
// One unnamed server-sent event; each line of `data` becomes a "data:" line.
std::string sse_message(std::string_view data);

// 32 lowercase hex digits from the system's random generator.
Result<std::string> new_access_token();
// Compares in time that does not depend on where the texts differ.
bool token_matches(std::string_view given, std::string_view token);

}  // namespace zelvar::standin
