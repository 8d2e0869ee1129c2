// Times `download_payload` from the server that ZELVAR_DOWNLOAD_BASE names.
//   download-bench [rounds]
// Prints one JSON line: {"bytes":N,"download_ms":[..]}; exits 1 if a download fails.
#include <chrono>
#include <cstdio>
#include <string>

#include "net/download.h"

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::stoi(argv[1]) : 3;
    std::size_t bytes = 0;
    std::string times;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto payload = zelvar::download_payload(nullptr);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!payload) {
            std::fprintf(stderr, "%s\n", payload.error().text().c_str());
            return 1;
        }
        bytes = payload->bytes.size();
        if (i) times += ',';
        times += std::to_string(ms);
    }
    std::printf("{\"bytes\":%zu,\"download_ms\":[%s]}\n", bytes, times.c_str());
    return 0;
}
