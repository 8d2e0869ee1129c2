// Times extract_payload on one archive held in memory, as the install pipeline holds it.
//   extract_bench.exe <payload.zip> <empty destination folder> [workers, 0 (default): every core]
// Prints: payload_bytes, extract_seconds, peak_working_set_bytes (whole process),
// working_set_before_bytes (after the payload was read, before extracting).
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "unpack/extract.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace {

// The struct starts zeroed, so a query that fails reports 0 rather than leftover stack bytes.
SIZE_T working_set(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    // The argument strings live in the one block that argv points to, so the owner must last until
    // the final use of argv.
    zelvar::win::LocalMemory argv_owner(argv);
    if (argc != 3 && argc != 4) return 2;
    // Text that is not a number parses to 0, which is the same as leaving the argument out.
    const unsigned workers = argc == 4 ? static_cast<unsigned>(std::wcstoul(argv[3], nullptr, 10)) : 0;
    zelvar::win::Handle file(::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) return 2;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a file of 4 GiB or more comes up short of its size here
    // and ends with 2.
    if (!::ReadFile(file.get(), payload.data(), static_cast<DWORD>(payload.size()), &got, nullptr) || got != payload.size())
        return 2;
    file.reset();
    ::CreateDirectoryW(argv[2], nullptr);

    // Taken once the payload is in memory, so its pages count in this figure and not as growth
    // during extraction.
    SIZE_T before = working_set(false);
    LARGE_INTEGER freq, t0, t1;
    ::QueryPerformanceFrequency(&freq);
    ::QueryPerformanceCounter(&t0);
    // The span between the two counter reads also covers narrowing the path; reading the archive
    // and creating the folder are already done.
    auto done = zelvar::extract_payload(payload, zelvar::win::narrow(argv[2]), workers);
    ::QueryPerformanceCounter(&t1);
    if (!done) {
        std::fprintf(stderr, "extract failed: %s\n", done.error().text().c_str());
        return 1;
    }
    // Counter ticks divided by ticks per second: 25,000,000 ticks at 10,000,000 per second print
    // as 2.5000. The peak covers the process from its start, so it is read after extraction.
    std::printf("payload_bytes %llu\nextract_seconds %.4f\npeak_working_set_bytes %llu\nworking_set_before_bytes %llu\n",
                static_cast<unsigned long long>(payload.size()),
                static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart),
                static_cast<unsigned long long>(working_set(true)), static_cast<unsigned long long>(before));
    return 0;
}
