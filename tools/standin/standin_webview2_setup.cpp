// A stand-in for Microsoft's WebView2 bootstrapper, embedded in dev builds of the
// setup program in its place; never shipped. The setup program passes only
// "/silent" "/install", so the behaviour comes from ZELVAR_STANDIN_BOOTSTRAPPER:
//   (unset) or "install"  write the runtime's "pv" value under HKCU and exit 0
//   "exit:<code>"         exit with that code (decimal, or 0x followed by hex)
//   "no-runtime"          exit 0 without writing "pv"
// Any other value exits with 87 (bad argument), so a typo in a test shows.
// When ZELVAR_STANDIN_BOOTSTRAPPER_LOG names a file, every start appends one line:
// "<own path>\t<current folder>\t<arg 1>\t<arg 2>..." (UTF-8).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr wchar_t RUNTIME_CLIENT_KEY[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_VERSION[] = L"120.0.2210.91";

std::wstring environment(const wchar_t* name) {
    wchar_t buf[1024];
    DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    if (n == 0 || n >= 1024) return {};
    return std::wstring(buf, n);
}

void log_start() {
    std::wstring log_path = environment(L"ZELVAR_STANDIN_BOOTSTRAPPER_LOG");
    if (log_path.empty()) return;
    wchar_t self[1024];
    DWORD self_len = ::GetModuleFileNameW(nullptr, self, 1024);
    wchar_t cwd[1024];
    DWORD cwd_len = ::GetCurrentDirectoryW(1024, cwd);
    std::wstring line = std::wstring(self, self_len) + L"\t" + std::wstring(cwd, cwd_len < 1024 ? cwd_len : 0);
    int n = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 1; argv && i < n; ++i) line += std::wstring(L"\t") + argv[i];
    ::LocalFree(argv);
    line += L"\n";
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string utf8(bytes, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr,
                          nullptr);
    HANDLE f = ::CreateFileW(log_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written;
    ::WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(f);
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

}  // namespace

int main() {
    log_start();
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
