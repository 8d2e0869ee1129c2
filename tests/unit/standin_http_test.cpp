// The stand-in window host's HTTP: requests read from a byte stream, routed under the per-run
// token, answers and server-sent events written.
#include <gtest/gtest.h>

#ifdef ZELVAR_DEV_BUILD
#include <set>

#include "window/standin/standin_http.h"

namespace zelvar::standin {
namespace {

using State = HttpParse::State;

// Feeds literal strings to the parser, the router and the writers and compares the results, so no
// socket or running server is needed. The parser answers with one of three states: complete with a
// count of the bytes used, incomplete while more input could still finish the request, or bad with
// the HTTP status to send back. Routing works from the method, the target and the token alone, and
// the writers return the exact bytes to send. The tests share no state, and all of them exist only
// when ZELVAR_DEV_BUILD is defined.
TEST(StandinHttp, ReadsWholeRequestsAndWaitsForTheRest) {
    // The body is exactly the 25 bytes that Content-Length declares. If the JSON changes without
    // the header, the parser either waits for more or cuts the body short, and the checks below
    // fail.
    const std::string post = "POST /t/bridge HTTP/1.1\r\nHost: 127.0.0.1:5\r\nContent-Type: application/json\r\n"
                             "Content-Length: 25\r\n\r\n{\"id\":1,\"kind\":\"version\"}";
    HttpParse whole = parse_http_request(post + "GET /next");
    ASSERT_EQ(whole.state, State::complete);
    EXPECT_EQ(whole.consumed, post.size());  // the next request's bytes stay in the buffer
    EXPECT_EQ(whole.request.method, "POST");
    EXPECT_EQ(whole.request.target, "/t/bridge");
    EXPECT_EQ(whole.request.body, R"({"id":1,"kind":"version"})");
    // The header was sent as "Content-Type" and is looked up in lower case: a name's case on the
    // wire must not matter.
    EXPECT_EQ(whole.request.header("content-type"), "application/json");
    EXPECT_FALSE(whole.request.close_after);

    // Every cut short of the end is incomplete, never bad.
    for (std::size_t cut = 0; cut < post.size(); ++cut)
        EXPECT_EQ(parse_http_request(std::string_view(post).substr(0, cut)).state, State::incomplete) << cut;

    // Connection is a list whose entries compare without regard to case, so "Close" counts even
    // after "keep-alive". With no Content-Length the request is complete at the blank line and its
    // body is empty.
    HttpParse get = parse_http_request("GET /t/index.html HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Close\r\n\r\n");
    ASSERT_EQ(get.state, State::complete);
    EXPECT_TRUE(get.request.close_after);
    EXPECT_EQ(get.request.body, "");
    // HTTP/1.0 closes by default, whereas the 1.1 request above without a Connection header stays
    // open.
    HttpParse old = parse_http_request("GET / HTTP/1.0\r\n\r\n");
    ASSERT_EQ(old.state, State::complete);
    EXPECT_TRUE(old.request.close_after);
    // Spaces and tabs on both sides of a value are dropped before it is stored.
    EXPECT_EQ(parse_http_request("GET / HTTP/1.1\r\nX-Padded:   value \t\r\n\r\n").request.header("x-padded"), "value");
}

TEST(StandinHttp, RefusesMalformedOrOversizedRequests) {
    struct Case {
        std::string text;
        int status;
    };
    // The status tells the kinds of refusal apart. A length of 1048577 is one byte over 1 MiB and
    // gets 413 from the header alone, since no body follows it here; a number too long for any
    // integer type is malformed and gets 400. The last row has no blank line, yet must be bad
    // rather than incomplete, or a reader would go on buffering it without end.
    const Case cases[] = {
        {"GET /t/index.html\r\n\r\n", 400},                            // no version
        {"GET  /t/index.html HTTP/1.1\r\n\r\n", 400},                  // empty target
        {"GET t/index.html HTTP/1.1\r\n\r\n", 400},                    // not a path
        {"GET /t/a\x01 HTTP/1.1\r\n\r\n", 400},                        // control character
        {"G(T /t HTTP/1.1\r\n\r\n", 400},                              // not a method
        {"GET /t HTTP/2.0\r\n\r\n", 505},
        {"GET /t FTP/1.0\r\n\r\n", 400},
        {"GET /t HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
        {"GET /t HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {"GET /t HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", 400},
        {"GET /t HTTP/1.1\r\nX: a\x7f\r\n\r\n", 400},
        {"POST /t HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400},
        {"POST /t HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST /t HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"POST /t HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST /t HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", 413},
        {"POST /t HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"GET /t HTTP/1.1\r\nX: " + std::string(MAX_HEAD_BYTES, 'a') + "\r\n\r\n", 431},
        {"GET /t HTTP/1.1\r\nX: " + std::string(MAX_HEAD_BYTES, 'a'), 431},  // a head that never ends
    };
    for (const auto& c : cases) {
        HttpParse parse = parse_http_request(c.text);
        // The failure message shows 60 characters at most, because the oversized rows are longer
        // than MAX_HEAD_BYTES.
        EXPECT_EQ(parse.state, State::bad) << c.text.substr(0, 60);
        EXPECT_EQ(parse.status, c.status) << c.text.substr(0, 60);
    }
    // The same value twice is one length.
    EXPECT_EQ(parse_http_request("POST /t HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab").state,
              State::complete);
}

TEST(StandinHttp, RoutesOnlyUnderTheToken) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string method, target;
        Route route;
        std::string path;
    };
    // The token is judged before the method and the path: POST /bridge without it is forbidden,
    // while GET on the bridge under it is method_not_allowed. For an asset the path loses the
    // token, the query and the fragment, so "/<token>/assets/index-1.js?v=2#x" becomes
    // "/assets/index-1.js"; other routes leave it empty. Tokens one character short or long are
    // refused too.
    const Case cases[] = {
        {"GET", "/" + token + "/index.html", Route::asset, "/index.html"},
        {"GET", "/" + token + "/assets/index-1.js?v=2#x", Route::asset, "/assets/index-1.js"},
        {"GET", "/" + token + "/", Route::asset, "/"},
        {"GET", "/" + token + "/icons/32x32.png", Route::asset, "/icons/32x32.png"},  // not embedded: 404 later
        {"POST", "/" + token + "/bridge", Route::bridge, ""},
        {"GET", "/" + token + "/bridge", Route::method_not_allowed, ""},
        {"GET", "/" + token + "/events", Route::events, ""},
        {"POST", "/" + token + "/events", Route::method_not_allowed, ""},
        {"PUT", "/" + token + "/index.html", Route::method_not_allowed, ""},
        {"GET", "/" + token, Route::not_found, ""},
        {"GET", "/index.html", Route::forbidden, ""},
        {"GET", "/", Route::forbidden, ""},
        {"POST", "/bridge", Route::forbidden, ""},
        {"GET", "/" + token.substr(0, 31) + "/index.html", Route::forbidden, ""},
        {"GET", "/" + token + "0/index.html", Route::forbidden, ""},
        {"GET", "/0123456789ABCDEF0123456789ABCDEF/index.html", Route::forbidden, ""},  // exact, not by case
        {"GET", "/x/" + token + "/index.html", Route::forbidden, ""},
    };
    for (const auto& c : cases) {
        RoutedRequest routed = route_request(c.method, c.target, token);
        EXPECT_EQ(routed.route, c.route) << c.method << " " << c.target;
        EXPECT_EQ(routed.path, c.path) << c.method << " " << c.target;
    }
    EXPECT_EQ(route_request("GET", "/index.html", "").route, Route::forbidden);  // no token, no access
}

TEST(StandinHttp, WritesResponsesAndEvents) {
    // The writer adds Content-Length itself from the body, here the 8 bytes of {"id":1}.
    EXPECT_EQ(http_response(200, {{"Content-Type", "application/json"}}, R"({"id":1})"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"id\":1}");
    // An empty body still gets a length of 0, which tells a client on an open connection that the
    // answer has ended.
    EXPECT_EQ(http_response(403, {}, ""), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");

    const std::string head = event_stream_head();
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(head.find("\r\nContent-Type: text/event-stream\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);  // the stream stays open
    // The first bytes after the head are a line starting with a colon, which event-stream readers
    // skip as a comment.
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), ": connected\n\n");

    EXPECT_EQ(sse_message(R"({"event":"install-progress","payload":{"stage":"Unpacking","progress":0.82}})"),
              "data: {\"event\":\"install-progress\",\"payload\":{\"stage\":\"Unpacking\",\"progress\":0.82}}\n\n");
    // A line break can never end an event early or start a field of its own.
    EXPECT_EQ(sse_message("a\nevent: x\r\nb\rc"), "data: a\ndata: event: x\ndata: b\ndata: c\n\n");
    // An empty payload still produces one data line and the blank line that ends the event.
    EXPECT_EQ(sse_message(""), "data: \n\n");
}

TEST(StandinHttp, TokensAreFreshAndCompareExactly) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto token = new_access_token();
        // The token comes back in a wrapper that can be empty, so the test must stop here before
        // reading it.
        ASSERT_TRUE(token);
        EXPECT_EQ(token->size(), 32u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_TRUE(token_matches("abc", "abc"));
    EXPECT_FALSE(token_matches("abd", "abc"));
    EXPECT_FALSE(token_matches("ab", "abc"));
    EXPECT_FALSE(token_matches("abcd", "abc"));
    // Two empty strings are equal yet must not match; otherwise a host whose token was never set
    // would accept a request that carries none.
    EXPECT_FALSE(token_matches("", ""));
}

}  // namespace
}  // namespace zelvar::standin
#endif  // ZELVAR_DEV_BUILD
