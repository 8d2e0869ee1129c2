// The download peer under Wine: a bare libcurl GET (the same libcurl and mbedTLS that the
// setup program links), trusting the same CA bundle. By default it throws the body away;
// with --keep it keeps the body as download_payload does, in one buffer sized up front from
// Content-Length, so that the memory's own cost (first writes to fresh pages) is in both.
//   curl-peer [--keep] <url> [rounds]
// Prints one JSON line: {"bytes":N,"download_ms":[..]}; exits 1 if a transfer fails.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "net/ca_bundle.h"

namespace {

struct Body {
    CURL* curl = nullptr;
    bool keep = false;
    std::size_t total = 0;
    std::vector<std::uint8_t> kept;
};

size_t receive(char* data, size_t size, size_t count, void* self) {
    auto* body = static_cast<Body*>(self);
    const std::size_t n = size * count;
    body->total += n;
    if (body->keep) {
        if (body->kept.capacity() == 0) {
            curl_off_t length = -1;
            curl_easy_getinfo(body->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0) body->kept.reserve(static_cast<std::size_t>(length));
        }
        body->kept.insert(body->kept.end(), data, data + n);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool keep = argc > 1 && std::string_view(argv[1]) == "--keep";
    if (keep) ++first;
    if (argc <= first) {
        std::fprintf(stderr, "usage: curl-peer [--keep] <url> [rounds]\n");
        return 2;
    }
    const char* url = argv[first];
    int rounds = argc > first + 1 ? std::stoi(argv[first + 1]) : 3;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::size_t bytes = 0;
    std::string times;
    for (int i = 0; i < rounds; ++i) {
        CURL* c = curl_easy_init();
        const std::string_view pem = zelvar::ca_bundle_pem().value_or(std::string_view());
        curl_blob ca{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
        Body body;
        body.curl = c;
        body.keep = keep;
        curl_easy_setopt(c, CURLOPT_URL, url);
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &receive);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        auto start = std::chrono::steady_clock::now();
        CURLcode rc = curl_easy_perform(c);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        curl_easy_cleanup(c);
        if (rc != CURLE_OK) {
            std::fprintf(stderr, "%s\n", curl_easy_strerror(rc));
            return 1;
        }
        bytes = body.total;
        if (i) times += ',';
        times += std::to_string(ms);
    }
    std::printf("{\"bytes\":%zu,\"download_ms\":[%s]}\n", bytes, times.c_str());
    return 0;
}
