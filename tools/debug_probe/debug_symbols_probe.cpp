// Loads a program's symbols through dbghelp, the library Wine's debugger reads them with,
// and prints what kind it found: "SymDia" when debug information (DWARF) was loaded,
// "SymCoff" for the image's symbol table alone, "SymExport" or "SymNone" for less.
//   debug-symbols-probe <program.exe>
#include <windows.h>
#include <dbghelp.h>

#include <cstdio>

namespace {

const char* symbol_kind(SYM_TYPE type) {
    switch (type) {
        case SymDia: return "SymDia";
        case SymCoff: return "SymCoff";
        case SymExport: return "SymExport";
        case SymNone: return "SymNone";
        default: return "other";
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: debug-symbols-probe <program.exe>\n");
        return 2;
    }
    HANDLE self = ::GetCurrentProcess();
    ::SymSetOptions(SYMOPT_LOAD_LINES);  // no deferred loads: read everything now
    if (!::SymInitializeW(self, nullptr, FALSE)) return 3;
    // Away from this probe's own image base, which the program shares.
    const DWORD64 base = ::SymLoadModuleExW(self, nullptr, argv[1], nullptr, 0x100'0000'0000ull, 0, nullptr, 0);
    IMAGEHLP_MODULEW64 module{};
    module.SizeOfStruct = sizeof module;
    if (!base || !::SymGetModuleInfoW64(self, base, &module)) {
        std::fprintf(stderr, "could not load the symbols of %ls (%lu)\n", argv[1], ::GetLastError());
        return 3;
    }
    std::printf("%s\n", symbol_kind(module.SymType));
    ::SymCleanup(self);
    return 0;
}
