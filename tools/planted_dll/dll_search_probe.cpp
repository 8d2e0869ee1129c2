// The DLL planting test's control: a program without any defence that asks for each named
// DLL by bare name, as a careless program would, so the planted copies beside it load and
// show that the markers work. Prints one line per DLL: "<name> <the path that was loaded>".
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        HMODULE m = ::LoadLibraryW(argv[i]);
        wchar_t path[1024] = L"(not loaded)";
        if (m) ::GetModuleFileNameW(m, path, 1024);
        std::printf("%ls %ls\n", argv[i], path);
    }
    return 0;
}
