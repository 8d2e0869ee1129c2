// Times the signature check of a payload held in memory.
//   verify-bench <payload> <signature file> [rounds]
// Prints one JSON line: {"bytes":N,"read_ms":..,"verify_ms":[..]}; exits 1 if the check fails.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/payload_signature.h"

namespace {

// Opening at the end makes tellg give the file's size, so the buffer is allocated once; the seek
// back to 0 must come before the read.
std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: verify-bench <payload> <signature file> [rounds]\n");
        return 2;
    }
    int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    auto start = std::chrono::steady_clock::now();
    auto payload = read_file(argv[1]);
    // Stops the clock before the signature file is opened, so read_ms covers the payload alone.
    double read_ms = ms_since(start);
    auto sig = read_file(argv[2]);
    std::string signature(sig.begin(), sig.end());
    std::string times;
    // Each round checks the same bytes in memory, so disk time stays out of verify_ms. With 0
    // rounds the list prints as [].
    for (int i = 0; i < rounds; ++i) {
        start = std::chrono::steady_clock::now();
        auto ok = zelvar::verify_payload_signature(payload, signature, zelvar::ExpectedRelease::payload_file());
        double ms = ms_since(start);
        // A failed check ends the run before any JSON is printed, so standard output stays empty.
        if (!ok) {
            std::fprintf(stderr, "%s\n", ok.error().text().c_str());
            return 1;
        }
        // The comma goes before each entry but the first: 12.5 and 13 become 12.500000,13.000000.
        if (i) times += ',';
        times += std::to_string(ms);
    }
    std::printf("{\"bytes\":%zu,\"read_ms\":%.1f,\"verify_ms\":[%s]}\n", payload.size(), read_ms, times.c_str());
    return 0;
}
