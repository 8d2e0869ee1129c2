/*
 * Turns raw bytes from a connection into a request, decides what the request may reach, and builds
 * the bytes to send back. parse_http_request looks at the buffer from its start and reports
 * incomplete, complete or bad; a complete result says how many bytes it used, so the caller can
 * drop them and parse again. The method and target then go to route_request with the token made by
 * new_access_token. Answers come from http_response, or from event_stream_head followed by
 * sse_message texts. The functions share no state.
 */
#include "window/standin/standin_http.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "core/text.h"

namespace zelvar::standin {
namespace {

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whether a comma-separated header value lists `item` (ASCII case ignored).
bool lists(std::string_view value, std::string_view item) {
    // Whole items are compared, so "keep-alive, Close" lists "close" but "closed" does not.
    while (!value.empty()) {
        const auto comma = value.find(',');
        if (equals_ignore_ascii_case(trim_blanks(value.substr(0, comma)), item)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The request stays empty and consumed stays 0, so parsing cannot carry on past a bad request.
HttpParse bad(int status) {
    HttpParse parse;
    parse.state = HttpParse::State::bad;
    parse.status = status;
    return parse;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equals_ignore_ascii_case(key, name)) return value;
    return std::nullopt;
}

HttpParse parse_http_request(std::string_view buffer) {
    const auto head_end = buffer.find("\r\n\r\n");
    // The blank line counts towards the limit. Below 16384 bytes a missing end means more input is
    // needed; from there on it means 431, so the buffer cannot grow without bound.
    if (head_end == std::string_view::npos || head_end + 4 > MAX_HEAD_BYTES) {
        if (buffer.size() >= MAX_HEAD_BYTES) return bad(431);
        return {};
    }
    // Keeping the last CRLF means both searches for a line end below succeed. "GET / HTTP/1.1" and
    // a blank line give head_end 14 and a 16-byte head, which is empty once the request line is
    // removed.
    std::string_view head = buffer.substr(0, head_end + 2);  // every line ends with CRLF

    const auto line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);
    const auto first_space = line.find(' ');
    const auto last_space = line.rfind(' ');
    // With fewer than two spaces a part is missing. Extra spaces end up inside the target, which
    // the check below refuses.
    if (first_space == std::string_view::npos || first_space == last_space) return bad(400);
    HttpRequest request;
    request.method = std::string(line.substr(0, first_space));
    request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
    const std::string_view version = line.substr(last_space + 1);
    if (!is_token(request.method) || request.target.empty() || request.target.front() != '/' ||
        std::any_of(request.target.begin(), request.target.end(), [](char c) { return c <= ' ' || c >= 0x7f; }))
        return bad(400);
    // "HTTP/2.0" gets 505, while a last word that is no HTTP version at all gets 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return bad(version.starts_with("HTTP/") ? 505 : 400);

    std::optional<std::size_t> length;
    while (!head.empty()) {
        const auto end = head.find("\r\n");
        const std::string_view field = head.substr(0, end);
        head.remove_prefix(end + 2);
        const auto colon = field.find(':');
        // No folded lines, no blanks before the colon.
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return bad(400);
        std::string name(field.substr(0, colon));
        std::string_view value = trim_blanks(field.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(), [](char c) { return (c < ' ' && c != '\t') || c == 0x7f; }))
            return bad(400);
        // Bodies are measured by Content-Length alone; a chunked body would be taken for the start
        // of the next request.
        if (equals_ignore_ascii_case(name, "Transfer-Encoding")) return bad(501);
        if (equals_ignore_ascii_case(name, "Content-Length")) {
            std::size_t n = 0;
            const auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The number must fill the whole value: "12a", "+5" and a number too large for size_t
            // are all refused.
            if (value.empty() || error != std::errc() || end_of_number != value.data() + value.size()) return bad(400);
            // A repeated Content-Length passes only if it agrees, since the length decides where
            // the next request starts.
            if (length && *length != n) return bad(400);
            length = n;
        }
        request.headers.emplace_back(std::move(name), std::string(value));
    }
    // Checked before waiting for the body, so an oversized one is refused without being buffered.
    if (length && *length > MAX_BODY_BYTES) return bad(413);

    const std::size_t body_start = head_end + 4;
    const std::size_t body_size = length.value_or(0);
    // Cannot wrap around, because the head's end was found inside the buffer. The next call parses
    // the head again from the start.
    if (buffer.size() - body_start < body_size) return {};
    request.body = std::string(buffer.substr(body_start, body_size));
    const auto connection = request.header("Connection");
    // "close" wins over "keep-alive"; without either, HTTP/1.1 stays open and HTTP/1.0 closes.
    request.close_after = connection ? lists(*connection, "close") || (version == "HTTP/1.0" && !lists(*connection, "keep-alive"))
                                     : version == "HTTP/1.0";

    HttpParse parse;
    parse.state = HttpParse::State::complete;
    parse.request = std::move(request);
    parse.consumed = body_start + body_size;
    return parse;
}

RoutedRequest route_request(std::string_view method, std::string_view target, std::string_view token) {
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (!path.starts_with('/')) return {Route::not_found, {}};
    path.remove_prefix(1);
    const auto slash = path.find('/');
    // The token is checked before the rest of the path, so a wrong one gets forbidden whether or
    // not the path exists. "/ab12/index.html?v=1" compares "ab12" and leaves "/index.html".
    if (!token_matches(path.substr(0, slash), token)) return {Route::forbidden, {}};
    if (slash == std::string_view::npos) return {Route::not_found, {}};
    const std::string rest(path.substr(slash));
    if (rest == "/bridge") return {method == "POST" ? Route::bridge : Route::method_not_allowed, {}};
    if (rest == "/events") return {method == "GET" ? Route::events : Route::method_not_allowed, {}};
    if (method != "GET") return {Route::method_not_allowed, {}};
    return {Route::asset, rest};
}

// Covers the statuses the parser can give; a new one needs a case here or goes out as "Unknown".
std::string_view status_reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
    }
    return "Unknown";
}

std::string http_response(int status, const Headers& headers, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(status_reason(status)) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

// http_response cannot make this head, as it always writes a Content-Length and the stream has no
// known end.
std::string event_stream_head() {
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/event-stream\r\n"
           "Cache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "\r\n"
           ": connected\n\n";
}

std::string sse_message(std::string_view data) {
    std::string out;
    for (;;) {
        const auto end = data.find_first_of("\r\n");
        out += "data: ";
        out += data.substr(0, end);
        out += '\n';
        if (end == std::string_view::npos) break;
        // CRLF counts as one break, or it would add an empty line: "a\r\nb" becomes "data: a",
        // "data: b" and the blank line that ends the event.
        data.remove_prefix(end + (data.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    out += '\n';
    return out;
}

Result<std::string> new_access_token() {
    std::array<unsigned char, 16> bytes{};
    // The status is negative on failure. The null algorithm handle goes with the flag that picks
    // the system's generator.
    if (BCryptGenRandom(nullptr, bytes.data(), ULONG(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0)
        return fail("make an access token: the system's random generator failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: 0xa7 becomes "a7".
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool token_matches(std::string_view given, std::string_view token) {
    // An empty token matches nothing, not even an empty text, and the modulo below needs a size
    // above zero.
    if (token.empty()) return false;
    // A length mismatch is recorded rather than returned, and the loop still runs over all of the
    // given text.
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
    return difference == 0;
}

}  // namespace zelvar::standin
