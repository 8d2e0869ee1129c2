#include "net/http_client.h"

#include <curl/curl.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

#include "core/constants.h"
#include "core/text.h"
#include "core/time_scale.h"
#include "net/ca_bundle.h"

namespace zelvar {
namespace {

Error builder_error(std::string cause) { return Error::message(std::move(cause)).context("builder error"); }

// A request without a total limit still ends once the peer has gone silent for this long.
// The text keeps the nominal length; dev builds may shrink the wait itself (ZELVAR_TIME_SCALE).
constexpr double STALL_LIMIT_SECONDS = 120;
constexpr std::string_view STALL_TEXT = "no data received for 120 seconds";

// TCP keep-alive probes, so that a peer that vanished without closing (a dropped Wi-Fi link, a
// NAT entry that timed out) turns into a connection error instead of an endless wait.
constexpr long KEEPALIVE_IDLE_SECONDS = 30;
constexpr long KEEPALIVE_INTERVAL_SECONDS = 10;
constexpr long KEEPALIVE_PROBES = 6;

CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

bool header_is(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           equals_ignore_ascii_case(line.substr(0, name.size()), name);
}

std::string_view header_value(std::string_view line) {
    line.remove_prefix(line.find(':') + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

bool contains_ignore_ascii_case(std::string_view text, std::string_view word) {
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (equals_ignore_ascii_case(text.substr(i, word.size()), word)) return true;
    return false;
}

// One GET: follows the responses as curl reports them and hands the final one to the handler.
struct Transfer {
    Transfer(CURL* c, ResponseHandler& h) : curl(c), handler(h) {}
    CURL* curl;
    ResponseHandler& handler;

    // The response whose head is arriving (curl reports every response of a redirect chain).
    std::optional<std::uint64_t> length;
    bool chunked = false;
    bool has_location = false;

    bool delivered = false;  // on_response called
    std::optional<Error> handler_error;

    // Silence watch: curl's own low-speed limit averages over a window and can cut a slow but
    // steady trickle, so the time of the last byte is kept here instead and checked from the
    // progress callback, which curl calls about once a second even while it waits for a
    // connection, a TLS handshake or a response.
    std::optional<std::chrono::steady_clock::duration> stall_limit;
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    curl_off_t last_dlnow = 0;
    bool stalled = false;

    void saw_bytes() { last_byte = std::chrono::steady_clock::now(); }

    std::string effective_url() const {
        char* url = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
        return url ? url : "";
    }

    bool deliver() {
        delivered = true;
        HttpResponse response;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        if (!chunked) response.content_length = length;
        response.url = effective_url();
        return call([&] { return handler.on_response(response); });
    }

    // Runs a handler call; C frames lie above us, so nothing may be thrown past here.
    template <class F>
    bool call(F&& f) {
        try {
            Status s = f();
            if (!s) handler_error = std::move(s.error());
        } catch (const std::bad_alloc&) {
            handler_error = Error::message("out of memory");
        } catch (...) {
            handler_error = Error::message("unexpected failure while handling the response");
        }
        return !handler_error;
    }

    void on_header_line(std::string_view line) {
        if (line.starts_with("HTTP/")) {  // a new response begins
            length.reset();
            chunked = false;
            has_location = false;
        } else if (header_is(line, "Content-Length")) {
            std::string_view v = header_value(line);
            std::uint64_t n = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec == std::errc() && end == v.data() + v.size() && !v.empty()) length = n;
            else length.reset();
        } else if (header_is(line, "Transfer-Encoding")) {
            chunked = contains_ignore_ascii_case(header_value(line), "chunked");
        } else if (header_is(line, "Location")) {
            has_location = true;
        }
    }

    // True when the head that just ended is the final response's (curl follows a 3xx with a
    // Location; 1xx heads are interim).
    bool head_is_final() const {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return false;
        if (status >= 300 && status < 400 && has_location) return false;
        return true;
    }

    static size_t header_callback(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->saw_bytes();
        std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") {
            if (!t->delivered && t->head_is_final() && !t->deliver()) return 0;
        } else {
            t->on_header_line(line);
        }
        return size * count;
    }

    static size_t write_callback(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->saw_bytes();
        if (!t->delivered && !t->deliver()) return CURL_WRITEFUNC_ERROR;
        std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data), size * count);
        if (!t->call([&] { return t->handler.on_body_chunk(chunk); })) return CURL_WRITEFUNC_ERROR;
        return size * count;
    }

    // Body bytes that curl takes without handing them to us (a redirect's body) count as life
    // too: any change of the download counter is news from the peer.
    static int xferinfo_callback(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
        auto* t = static_cast<Transfer*>(self);
        if (dlnow != t->last_dlnow) {
            t->last_dlnow = dlnow;
            t->saw_bytes();
        }
        if (t->stall_limit && std::chrono::steady_clock::now() - t->last_byte >= *t->stall_limit) {
            t->stalled = true;
            return 1;  // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
        }
        return 0;
    }
};

}  // namespace

struct HttpClient::Impl {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};
    std::optional<std::chrono::steady_clock::duration> stall_limit;  // none when a total limit is set

    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
        if (headers) curl_slist_free_all(headers);
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> HttpClient::build(const HttpClientOptions& options) {
    if (CURLcode rc = global_init(); rc != CURLE_OK) return fail(builder_error(curl_easy_strerror(rc)));
    auto impl = std::make_unique<Impl>();
    impl->curl = curl_easy_init();
    if (!impl->curl) return fail(builder_error("could not create a transfer handle"));
    // An empty "Accept:" removes the header curl would add on its own.
    impl->headers = curl_slist_append(nullptr, "Accept:");
    if (!impl->headers) return fail(builder_error("out of memory"));

    const auto ca_pem = ca_bundle_pem();
    if (!ca_pem) return fail(builder_error(ca_pem.error().text()));

    CURL* c = impl->curl;
    const std::string user_agent(USER_AGENT);
    curl_blob ca{const_cast<char*>(ca_pem->data()), ca_pem->size(), CURL_BLOB_NOCOPY};
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, option, value);
    };
    set(CURLOPT_ERRORBUFFER, impl->error_text);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_HTTPHEADER, impl->headers);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_CAINFO_BLOB, &ca);
    set(CURLOPT_PROXY_CAINFO_BLOB, &ca);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, KEEPALIVE_IDLE_SECONDS);
    set(CURLOPT_TCP_KEEPINTVL, KEEPALIVE_INTERVAL_SECONDS);
    set(CURLOPT_TCP_KEEPCNT, KEEPALIVE_PROBES);
    if (options.total_timeout) {
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
    } else {
        impl->stall_limit = scaled_duration(STALL_LIMIT_SECONDS);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::xferinfo_callback);
    }
    // No CURLOPT_PROXY: curl then takes the proxy from the environment variables named in the header.
    if (rc != CURLE_OK) return fail(builder_error(curl_easy_strerror(rc)));
    return HttpClient(std::move(impl));
}

std::expected<void, HttpFailure> HttpClient::get(const std::string& url, ResponseHandler& handler) {
    CURL* c = impl_->curl;
    Transfer transfer(c, handler);
    transfer.stall_limit = impl_->stall_limit;
    impl_->error_text[0] = '\0';
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        if (!transfer.delivered) transfer.deliver();  // a response without a body
        if (transfer.handler_error) return std::unexpected(HttpFailure{HttpStage::handler, *transfer.handler_error});
        return {};
    }
    if (transfer.handler_error) return std::unexpected(HttpFailure{HttpStage::handler, *transfer.handler_error});

    std::string detail = transfer.stalled && rc == CURLE_ABORTED_BY_CALLBACK ? std::string(STALL_TEXT)
                         : impl_->error_text[0]                            ? impl_->error_text
                                                                           : curl_easy_strerror(rc);
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    HttpStage stage = transfer.delivered ? HttpStage::body : HttpStage::send;
    std::string kind;
    if (stage == HttpStage::body)
        kind = rc == CURLE_BAD_CONTENT_ENCODING ? "error decoding response body" : "request or response body error";
    else if (rc == CURLE_TOO_MANY_REDIRECTS || (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0))
        kind = "error following redirect";
    else if (rc == CURLE_URL_MALFORMAT)
        kind = "builder error";
    else
        kind = "error sending request";
    return std::unexpected(HttpFailure{
        stage, Error::message(std::move(detail)).context(kind + " for url (" + transfer.effective_url() + ")")});
}

std::string status_text(long status) {
    static constexpr struct { long code; std::string_view reason; } reasons[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
        {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
        {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    for (const auto& r : reasons)
        if (r.code == status) return std::to_string(status) + " " + std::string(r.reason);
    return std::to_string(status);
}

Error status_error(const HttpResponse& response) {
    std::string kind = response.status >= 500 ? "HTTP status server error" : "HTTP status client error";
    return Error::message(kind + " (" + status_text(response.status) + ") for url (" + response.url + ")");
}

}  // namespace zelvar
