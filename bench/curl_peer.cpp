// The download peer under Wine: a bare libcurl GET (the same libcurl and mbedTLS that the
// setup program links), trusting the same CA bundle, throwing the body away.
//   curl-peer <url> [rounds]
// Prints one JSON line: {"bytes":N,"download_ms":[..]}; exits 1 if a transfer fails.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "install/ca_bundle.h"

namespace {

size_t discard(char*, size_t size, size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: curl-peer <url> [rounds]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::size_t bytes = 0;
    std::string times;
    for (int i = 0; i < rounds; ++i) {
        CURL* c = curl_easy_init();
        const std::string_view pem = zelvar::ca_bundle_pem().value_or(std::string_view());
        curl_blob ca{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_URL, argv[1]);
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
        bytes = 0;
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &bytes);
        auto start = std::chrono::steady_clock::now();
        CURLcode rc = curl_easy_perform(c);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        curl_easy_cleanup(c);
        if (rc != CURLE_OK) {
            std::fprintf(stderr, "%s\n", curl_easy_strerror(rc));
            return 1;
        }
        if (i) times += ',';
        times += std::to_string(ms);
    }
    std::printf("{\"bytes\":%zu,\"download_ms\":[%s]}\n", bytes, times.c_str());
    return 0;
}
