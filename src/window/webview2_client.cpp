#include "window/webview2_client.h"

#include <windows.h>

#include "webview2/webview2_runtime.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

bool file_exists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win::wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

Result<WebView2Client> load_webview2_client() {
    for (const auto& candidate : client_library_candidates()) {
        if (!file_exists(candidate)) continue;
        // The libraries it needs come from its own folder and System32 only: never the current
        // folder, nor the setup program's own (a downloads folder, where anything may lie).
        HMODULE module = ::LoadLibraryExW(win::wide(candidate).c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return fail(win::last_os_error().context("load the WebView2 runtime at " + candidate));
        auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(
            reinterpret_cast<void*>(::GetProcAddress(module, wv2::CREATE_ENVIRONMENT_EXPORT)));
        if (!create) {
            Error error = win::last_os_error().context("load the WebView2 runtime at " + candidate);
            ::FreeLibrary(module);
            return fail(std::move(error));
        }
        // Stays loaded: the web view runs on it until the process ends.
        return WebView2Client{create};
    }
    return fail("the Microsoft Edge WebView2 Runtime is registered but its files were not found");
}

}  // namespace zelvar
