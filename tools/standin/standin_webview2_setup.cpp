// A stand-in for Microsoft's WebView2 bootstrapper, embedded in dev builds of the
// setup program in its place; never shipped. The setup program passes only
// "/silent" "/install", so the behaviour comes from ZELVAR_STANDIN_BOOTSTRAPPER:
//   (unset) or "install"  write the runtime's "pv" value under HKCU and exit 0
//   "exit:<code>"         exit with that code (decimal, or 0x followed by hex)
//   "no-runtime"          exit 0 without writing "pv"
// Any other value exits with 87 (bad argument), so a typo in a test shows.
// When ZELVAR_STANDIN_BOOTSTRAPPER_LOG names a file, every start appends one line:
// "<own path>\t<current folder>\t<arg 1>\t<arg 2>..." (UTF-8).
// When ZELVAR_STANDIN_BOOTSTRAPPER_IMAGE_LOG names a file, every start appends "held" when
// its own file cannot be opened for deletion (someone holds it without delete sharing),
// else "free".
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "standin_log.h"

namespace {

constexpr wchar_t RUNTIME_CLIENT_KEY[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_VERSION[] = L"120.0.2210.91";

using standin::environment;

void log_start() {
    wchar_t self[1024];
    DWORD self_len = ::GetModuleFileNameW(nullptr, self, 1024);
    wchar_t cwd[1024];
    DWORD cwd_len = ::GetCurrentDirectoryW(1024, cwd);
    std::wstring line = std::wstring(self, self_len) + L"\t" + std::wstring(cwd, cwd_len < 1024 ? cwd_len : 0);
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 1; argv && i < n; ++i) line += std::wstring(L"\t") + argv[i];
    ::LocalFree(argv);
    standin::append_to_log(L"ZELVAR_STANDIN_BOOTSTRAPPER_LOG", line + L"\n");
}

bool install_runtime() {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, RUNTIME_CLIENT_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LSTATUS rc = ::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(RUNTIME_VERSION),
                                  sizeof RUNTIME_VERSION);
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void log_image_hold() {
    if (environment(L"ZELVAR_STANDIN_BOOTSTRAPPER_IMAGE_LOG").empty()) return;
    wchar_t self[1024];
    DWORD self_len = ::GetModuleFileNameW(nullptr, self, 1024);
    if (self_len == 0 || self_len >= 1024) return;
    // A running image may be opened for deletion (renamed) unless a handle denies it.
    HANDLE probe = ::CreateFileW(self, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    const bool held = probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
    if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    standin::append_to_log(L"ZELVAR_STANDIN_BOOTSTRAPPER_IMAGE_LOG", held ? L"held\n" : L"free\n");
}

}  // namespace

int main() {
    log_start();
    log_image_hold();
    std::wstring how = environment(L"ZELVAR_STANDIN_BOOTSTRAPPER");
    if (how.empty() || how == L"install") return install_runtime() ? 0 : 1;
    if (how == L"no-runtime") return 0;
    if (how.rfind(L"exit:", 0) == 0) {
        const wchar_t* digits = how.c_str() + 5;
        wchar_t* end = nullptr;
        unsigned long code = std::wcstoul(digits, &end, 0);
        if (end != digits && *end == L'\0') ::ExitProcess(static_cast<UINT>(code));
    }
    return ERROR_INVALID_PARAMETER;
}
