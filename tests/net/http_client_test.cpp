// The HTTPS client against the loopback server: what it sends, whom it trusts, where it
// stops, and how its failures read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "net/http_client.h"
#include "net/net_support.h"

namespace zelvar {
namespace {

using namespace std::chrono_literals;
using test::server;

struct Got {
    std::vector<HttpResponse> responses;
    std::string body;
    std::size_t chunks = 0;
};

std::expected<void, HttpFailure> get(const std::string& url, Got& got, HttpClientOptions options = {}) {
    auto client = HttpClient::build(options);
    EXPECT_TRUE(client) << client.error().text();
    CallbackHandler handler;
    handler.response = [&](const HttpResponse& r) -> Status {
        got.responses.push_back(r);
        return {};
    };
    handler.body_chunk = [&](std::span<const std::uint8_t> c) -> Status {
        got.body.append(reinterpret_cast<const char*>(c.data()), c.size());
        ++got.chunks;
        return {};
    };
    return client->get(url, handler);
}

TEST(HttpClient, SendsTheUserAgentAndNoOtherHeaderOfItsOwn) {
    Got got;
    ASSERT_TRUE(get(server() + "/echo-headers", got));
    EXPECT_EQ(got.body, "Host: localhost:" + test::server_port() + "\nUser-Agent: zelvar-installer/0.7.55\n");
}

TEST(HttpClient, ReportsTheFinalResponseOnceBeforeTheBody) {
    struct Case { std::string path; long status; std::optional<std::uint64_t> length; std::size_t body; };
    const Case cases[] = {
        {"/f/body=5000/x", 200, 5000, 5000},
        {"/f/body=5000,chunked=1/x", 200, std::nullopt, 5000},
        {"/f/body=5000,close=1/x", 200, std::nullopt, 5000},
        {"/f/body=0/x", 200, 0, 0},
        {"/f/status=404/x", 404, 11, 11},
        {"/f/status=302/x", 302, 11, 11},  // a redirect status without a Location is final
        {"/f/body=5000,length=1000/x", 200, 1000, 1000},  // more than announced: only the announced part
    };
    for (const auto& c : cases) {
        Got got;
        auto r = get(server() + c.path, got);
        ASSERT_TRUE(r) << c.path << ": " << r.error().error.text();
        ASSERT_EQ(got.responses.size(), 1u) << c.path;
        EXPECT_EQ(got.responses[0].status, c.status) << c.path;
        EXPECT_EQ(got.responses[0].content_length, c.length) << c.path;
        EXPECT_EQ(got.responses[0].url, server() + c.path);
        EXPECT_EQ(got.body.size(), c.body) << c.path;
    }
}

TEST(HttpClient, FollowsARedirectToAnotherPortAndNamesTheFinalUrl) {
    Got got;
    ASSERT_TRUE(get(server() + "/f/redirect=mirror" + test::PAYLOAD_PATH, got));
    ASSERT_EQ(got.responses.size(), 1u);
    EXPECT_EQ(got.responses[0].status, 200);
    EXPECT_EQ(got.responses[0].url, "https://localhost:" + test::mirror_port() + test::PAYLOAD_PATH);
    EXPECT_FALSE(got.body.empty());
}

// Two servers that each offer a single TLS version. Bodies of many records, with and without a
// length, and pieces that arrive apart come through byte for byte.
TEST(HttpClient, SpeaksTls13AndTls12) {
    // The server writes its pattern (byte i is i % 251) afresh in each piece of `piece` bytes.
    struct Case { std::string path; std::size_t size; std::size_t piece; };
    const Case cases[] = {
        {"/f/body=3000000/x", 3000000, 1 << 20},
        {"/f/body=3000000,chunked=1/x", 3000000, 1 << 20},
        {"/f/body=3000000,close=1/x", 3000000, 1 << 20},
        {"/f/body=70000,chunk=7000,delay_ms=5/x", 70000, 7000},  // pieces that arrive apart
    };
    // TLS 1.3 only; TLS 1.2 only; TLS 1.2 only with an RSA certificate, whose key exchange the
    // server signs with RSA-PSS.
    for (const auto& port : {test::tls13_port(), test::tls12_port(), test::tls12_rsa_port()}) {
        for (const auto& c : cases) {
            Got got;
            const std::string url = "https://localhost:" + port + c.path;
            auto r = get(url, got);
            ASSERT_TRUE(r) << url << ": " << r.error().error.text();
            ASSERT_EQ(got.responses.size(), 1u) << url;
            EXPECT_EQ(got.responses[0].status, 200) << url;
            ASSERT_EQ(got.body.size(), c.size) << url;
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < got.body.size(); ++i)
                wrong += static_cast<std::uint8_t>(got.body[i]) != (i % c.piece) % 251;
            EXPECT_EQ(wrong, 0u) << url;
        }
    }
}

TEST(HttpClient, FailuresNameTheirKindAndUrl) {
    const std::string untrusted = "https://localhost:" + test::untrusted_port() + "/x";
    const std::string other_host = "https://localhost:" + test::other_host_port() + "/x";
    // Its subject's common name is localhost, which only a subjectAltName entry may say.
    const std::string cn_only = "https://localhost:" + test::cn_only_port() + "/x";
    const std::string reset = server() + "/f/body=3000000,reset=1000000/x";
    const std::string sending = "error sending request", redirect = "error following redirect",
                      body = "request or response body error";
    struct Case { std::string url; HttpStage stage; std::string kind; std::string kind_url; std::string detail; };
    const Case cases[] = {
        {untrusted, HttpStage::send, sending, untrusted, "Cert verify failed"},
        {other_host, HttpStage::send, sending, other_host, "Cert verify failed: BADCERT_CN_MISMATCH"},
        {cn_only, HttpStage::send, sending, cn_only, "the server's certificate names no host in its subjectAltName"},
        {server() + "/f/redirect=untrusted/x", HttpStage::send, sending, untrusted, "Cert verify failed"},
        {server() + "/f/redirect=self/x", HttpStage::send, redirect, server() + "/f/redirect=self/x", "Maximum (10) redirects"},
        {server() + "/f/redirect=http/x", HttpStage::send, redirect, "http://localhost:" + test::server_port() + "/x", "http"},
        {"https://localhost:1/x", HttpStage::send, sending, "https://localhost:1/x", "Couldn't connect to server"},
        {server() + "/f/body=1000,length=5000/x", HttpStage::body, body, server() + "/f/body=1000,length=5000/x",
         "4000 bytes remaining"},
        {reset, HttpStage::body, body, reset, "connection reset by the server"},
    };
    for (const auto& c : cases) {
        Got got;
        auto r = get(c.url, got);
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.error().stage, c.stage) << c.url;
        EXPECT_EQ(r.error().error.outermost(), c.kind + " for url (" + c.kind_url + ")");
        EXPECT_EQ(r.error().error.depth(), 2u) << r.error().error.text();
        EXPECT_NE(r.error().error.root_cause().find(c.detail), std::string::npos) << r.error().error.text();
        // Nothing from a refused server reaches the handler.
        if (c.stage == HttpStage::send) {
            EXPECT_TRUE(got.responses.empty() && got.body.empty()) << c.url;
        }
    }
}

TEST(HttpClient, TheTotalTimeLimitCoversTheResponseAndTheBody) {
    HttpClientOptions options{2000ms};
    Got head;
    auto started = std::chrono::steady_clock::now();
    auto r = get(server() + "/f/stall_head=1/x", head, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, HttpStage::send);
    EXPECT_EQ(r.error().error.outermost(), "error sending request for url (" + server() + "/f/stall_head=1/x)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    Got body;
    r = get(server() + "/f/body=5000,stall=100/x", body, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, HttpStage::body);
    EXPECT_EQ(r.error().error.outermost(),
              "request or response body error for url (" + server() + "/f/body=5000,stall=100/x)");
    EXPECT_EQ(body.body.size(), 100u);
}

TEST(HttpClient, AHandlerThatRefusesEndsTheTransferWithItsOwnError) {
    auto client = HttpClient::build();
    ASSERT_TRUE(client);
    std::size_t chunks = 0;
    CallbackHandler handler;
    handler.response = [](const HttpResponse&) -> Status { return fail("not wanted"); };
    handler.body_chunk = [&](std::span<const std::uint8_t>) -> Status { ++chunks; return {}; };
    auto r = client->get(server() + "/f/body=100000000/x", handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, HttpStage::handler);
    EXPECT_EQ(r.error().error.text(), "not wanted");
    EXPECT_EQ(chunks, 0u);

    std::size_t seen = 0;
    handler.response = nullptr;
    handler.body_chunk = [&](std::span<const std::uint8_t> c) -> Status {
        seen += c.size();
        return seen > 10000 ? fail("enough") : Status{};
    };
    r = client->get(server() + "/f/body=100000000/x", handler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error.text(), "enough");
    EXPECT_LT(seen, 100000000u);
}

TEST(HttpClient, TakesAProxyOnlyFromTheHttpsAndAllProxyVariables) {
    const std::string dead_proxy = "http://localhost:1";
    struct Case { std::wstring name; std::optional<std::wstring> no_proxy; bool used; };
    const Case cases[] = {
        {L"HTTPS_PROXY", std::nullopt, true},
        {L"ALL_PROXY", std::nullopt, true},
        {L"HTTPS_PROXY", L"localhost", false},
        {L"ALL_PROXY", L"localhost", false},
        {L"HTTP_PROXY", std::nullopt, false},  // for plain http only: not ours
    };
    for (const auto& c : cases) {
        test::set_env(c.name, dead_proxy);
        if (c.no_proxy) test::set_env(L"NO_PROXY", win::narrow(*c.no_proxy));
        Got got;
        auto r = get(server() + "/f/body=10/x", got);
        test::set_env(c.name, std::nullopt);
        test::set_env(L"NO_PROXY", std::nullopt);
        EXPECT_EQ(!r, c.used) << win::narrow(c.name) << (c.no_proxy ? " with NO_PROXY" : "");
        if (!r) {
            EXPECT_EQ(r.error().stage, HttpStage::send);
        }
    }
}

// The client's end of a loopback connection is a socket of this machine, so the server reads
// its keep-alive timer: idle probes start after 30 seconds (the system's default is two hours).
TEST(HttpClient, ProbesAnIdlePeerWithTcpKeepAlive) {
    Got got;
    auto r = get(server() + "/peer-keepalive", got);
    ASSERT_TRUE(r) << r.error().error.text();
    ASSERT_TRUE(got.body.starts_with("timer:(keepalive,")) << got.body;
    const std::string left = got.body.substr(std::string("timer:(keepalive,").size());
    std::size_t digits = 0;
    while (digits < left.size() && std::isdigit(static_cast<unsigned char>(left[digits]))) ++digits;
    ASSERT_GT(digits, 0u) << got.body;
    EXPECT_EQ(left.substr(digits, 4), "sec,") << got.body;  // not minutes or hours
    EXPECT_LE(std::stoi(left.substr(0, digits)), 30) << got.body;
}

// The proxy sends its TLS 1.3 session tickets in one write with its CONNECT answer, so the
// answer lies read ahead in memory behind the tickets while the socket is quiet. It must be
// taken at once, not at curl's next poll a second later. The target's name resolves only at
// the proxy, so an answer at all proves the proxy carried the request.
TEST(HttpClient, AnHttpsProxyWhoseTicketsComeWithItsAnswerIsAnsweredAtOnce) {
    struct ProxyVariable {
        ProxyVariable() { test::set_env(L"HTTPS_PROXY", "https://localhost:" + test::proxy_port()); }
        ~ProxyVariable() { test::set_env(L"HTTPS_PROXY", std::nullopt); }
    } proxy;
    const std::string url = "https://other-host.example:" + test::other_host_port() + "/f/body=1000/x";
    // Each request makes its own connections; the fastest of a few discounts a busy machine,
    // while the fault delays every one of them.
    double fastest = 1e9;
    for (int i = 0; i < 3; ++i) {
        Got got;
        const auto start = std::chrono::steady_clock::now();
        auto r = get(url, got);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(r) << r.error().error.text();
        EXPECT_EQ(got.body.size(), 1000u);
        fastest = std::min(fastest, took);
    }
    std::printf("[proxy] fastest of 3 requests through the https:// proxy: %.3f s\n", fastest);
    EXPECT_LT(fastest, 0.5);
}

// The server closes TLS (close_notify) in the same write as its answer and leaves the TCP
// connection open, so the close lies read ahead in memory while the socket is quiet. The next
// request on the client must take a new connection instead of sending into the closed one;
// the server's body counts the requests that reached a connection after its close_notify.
TEST(HttpClient, AConnectionWhoseTlsTheServerClosedIsNotReused) {
    auto client = HttpClient::build();
    ASSERT_TRUE(client) << client.error().text();
    const std::string url = "https://localhost:" + test::close_notify_port() + "/x";
    std::string body;
    CallbackHandler handler;
    handler.body_chunk = [&](std::span<const std::uint8_t> c) -> Status {
        body.append(reinterpret_cast<const char*>(c.data()), c.size());
        return {};
    };
    for (int i = 0; i < 3; ++i) {
        body.clear();
        auto r = client->get(url, handler);
        ASSERT_TRUE(r) << r.error().error.text();
    }
    EXPECT_EQ(body, "requests after close_notify: 0\n");
}

TEST(HttpClient, StatusErrorsReadAsClientOrServerErrors) {
    EXPECT_EQ(status_error({404, std::nullopt, "https://h/p"}).text(),
              "HTTP status client error (404 Not Found) for url (https://h/p)");
    EXPECT_EQ(status_error({503, std::nullopt, "https://h/p"}).text(),
              "HTTP status server error (503 Service Unavailable) for url (https://h/p)");
    EXPECT_EQ(status_text(418), "418 I'm a teapot");
    EXPECT_EQ(status_text(299), "299");
}

}  // namespace
}  // namespace zelvar
