// The floor under a silent install: what no installer of a signed download can skip.
// Downloads the payload from the server that ZELVAR_DOWNLOAD_BASE names into memory,
// checks its signature, and unpacks it into an empty folder; nothing else.
//   floor_bench.exe <empty destination folder>
// Prints: payload_bytes, floor_seconds (the three steps), peak_working_set_bytes.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>

#include "core/payload_signature.h"
#include "net/download.h"
#include "unpack/extract.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace {

int failed(const char* step, const zelvar::Error& error) {
    std::fprintf(stderr, "%s failed: %s\n", step, error.text().c_str());
    return 1;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    zelvar::win::LocalMemory argv_owner(argv);
    if (argc != 2) return 2;
    ::CreateDirectoryW(argv[1], nullptr);

    const auto start = std::chrono::steady_clock::now();
    auto payload = zelvar::download_signed_payload(nullptr);
    if (!payload) return failed("download", payload.error());
    if (auto ok = zelvar::verify_signed_payload(*payload); !ok)
        return failed("verify", ok.error());
    if (auto ok = zelvar::extract_payload(payload->bytes, zelvar::win::narrow(argv[1])); !ok)
        return failed("extract", ok.error());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    std::printf("payload_bytes %llu\nfloor_seconds %.4f\npeak_working_set_bytes %llu\n",
                static_cast<unsigned long long>(payload->bytes.size()), seconds,
                static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    return 0;
}
