// HTTPS GET over libcurl, the one way this program talks to the download server.
//
// Every request carries the User-Agent and nothing else of ours (no Accept, no compression
// asked for), follows at most 10 redirects (HTTPS only: a redirect to plain HTTP is refused),
// trusts only the CA bundle built into the program, and uses a proxy only when HTTPS_PROXY,
// https_proxy, ALL_PROXY or all_proxy name one (NO_PROXY / no_proxy make exceptions).
// The final response's head is judged before any body byte is taken; the body then streams
// to the caller chunk by chunk. TCP keep-alive is on for every connection.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.h"

namespace zelvar {

// The final response, after redirects.
struct HttpResponse {
    long status = 0;
    std::optional<std::uint64_t> content_length;  // the length the response states exactly, if any
    std::string url;                              // where it came from
};

// Receives one response. An error from either call ends the transfer and is handed back as is.
class ResponseHandler {
public:
    virtual ~ResponseHandler() = default;
    // Once, before the first body byte.
    virtual Status on_response(const HttpResponse& response) = 0;
    // Each piece of the body, in order.
    virtual Status on_body_chunk(std::span<const std::uint8_t> chunk) = 0;
};

// A handler made of two functions.
class CallbackHandler : public ResponseHandler {
public:
    std::function<Status(const HttpResponse&)> response;
    std::function<Status(std::span<const std::uint8_t>)> body_chunk;
    Status on_response(const HttpResponse& r) override { return response ? response(r) : Status{}; }
    Status on_body_chunk(std::span<const std::uint8_t> c) override { return body_chunk ? body_chunk(c) : Status{}; }
};

// Where a request failed, so that callers can put their own context over the client's error.
enum class HttpStage {
    send,     // before the final response's head: name resolution, connection, TLS, redirects
    body,     // while reading the body
    handler,  // the handler refused; the error is the handler's own
};

struct HttpFailure {
    HttpStage stage;
    Error error;  // "<kind> for url (<url>)" over the transport's detail, or the handler's error
};

struct HttpClientOptions {
    // Limit for the whole request (connection, response and body); none by default. A request
    // without one fails with "no data received for 120 seconds" once no byte has arrived for
    // that long (while connecting, waiting for the response or reading the body); a slow
    // transfer that keeps moving is never cut.
    std::optional<std::chrono::milliseconds> total_timeout;
};

class HttpClient {
public:
    // Fails with "builder error" over the cause.
    static Result<HttpClient> build(const HttpClientOptions& options = {});

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    std::expected<void, HttpFailure> get(const std::string& url, ResponseHandler& handler);

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "404 Not Found": the code and its standard reason phrase.
std::string status_text(long status);

// "HTTP status client error (404 Not Found) for url (<url>)", or "... server error ..." for 5xx.
Error status_error(const HttpResponse& response);

}  // namespace zelvar
