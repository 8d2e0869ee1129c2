// Runs stage_and_swap once in a process of its own, so that tests can end it at a
// named step (ZELVAR_KILL_AT_STEP) and run it again.
//   stage_swap_child.exe <payload.zip> <install dir>
// Exit code 0 on success, 1 with the error on standard error on failure, 2 on bad use.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <vector>

#include "core/log.h"
#include "install/stage_swap.h"
#include "win/handles.h"
#include "win/unicode.h"

int main() {
    using namespace zelvar;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    win::LocalMemory argv_owner(argv);
    if (argc != 3) return 2;

    win::Handle file(::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) return 2;
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!payload.empty() && (!::ReadFile(file.get(), payload.data(), static_cast<DWORD>(payload.size()), &read, nullptr) ||
                             read != payload.size()))
        return 2;

    auto done = stage_and_swap(payload, win::narrow(argv[2]));
    if (!done) {
        write_log_line(done.error().text());
        return 1;
    }
    return 0;
}
