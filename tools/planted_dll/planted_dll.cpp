// A DLL that announces being loaded: built under the names of system DLLs that programs
// commonly look for in their own folder, and put beside the setup program by the DLL
// planting test. When loaded it writes "<marker dir>\<its name>.<process id>" holding the
// program's path; the marker folder comes from ZELVAR_PLANTED_DLL_MARKERS.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t dir[1024];
    DWORD n = ::GetEnvironmentVariableW(L"ZELVAR_PLANTED_DLL_MARKERS", dir, 1024);
    if (n == 0 || n >= 1024) return TRUE;
    wchar_t dll[1024], exe[1024];
    DWORD dll_len = ::GetModuleFileNameW(self, dll, 1024);
    DWORD exe_len = ::GetModuleFileNameW(nullptr, exe, 1024);
    std::wstring name(dll, dll_len);
    name = name.substr(name.find_last_of(L"\\/") + 1);
    std::wstring marker = std::wstring(dir, n) + L"\\" + name + L"." + std::to_wstring(::GetCurrentProcessId());
    HANDLE f = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(f, exe, exe_len * sizeof(wchar_t), &written, nullptr);
        ::CloseHandle(f);
    }
    return TRUE;
}
