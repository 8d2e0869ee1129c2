/*
 * Finds the WebView2 client library on disk and loads it into the process. The candidate paths
 * come first from the registry's client state, then from each registered version under the known
 * install folders. The loader walks them in that order and takes the first that exists as a file.
 * If that one fails to load or lacks the needed export, the search ends with an error and later
 * candidates are not tried.
 */
#include "app/webview2_runtime.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "app/webview2_check.h"
#include "core/win_path.h"
#include "win/known_folders.h"
#include "win/registry.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

bool file_exists(const std::string& path) {
    // Every failure of the call, denied access included, comes back as INVALID_FILE_ATTRIBUTES, so
    // such a path counts as absent.
    const DWORD attributes = ::GetFileAttributesW(win::wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Keeps the first position of a repeated path, since order decides which library is tried first.
// The comparison is exact, so paths that differ in case both stay.
void add_once(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

std::string client_library_path(std::string_view runtime_folder) {
    return path_join(path_join(path_join(runtime_folder, "EBWebView"), "x64"), "EmbeddedBrowserWebView.dll");
}

std::vector<std::string> client_library_candidates() {
    std::vector<std::string> candidates;
    for (const auto& [root, prefix] : WEBVIEW2_REGISTRY_ROOTS) {
        auto folder = win::read_string_value(root, std::wstring(prefix) + std::wstring(WEBVIEW2_CLIENT_STATE_PATH), L"EBWebView");
        // A relative path would be resolved against the current folder, so only absolute ones
        // become candidates.
        if (folder && is_absolute_path(*folder)) add_once(candidates, client_library_path(*folder));
    }
    std::vector<std::string> bases;
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles, FOLDERID_LocalAppData})
        if (auto base = win::known_folder_path(id)) bases.push_back(path_join(*base, "Microsoft\\EdgeWebView\\Application"));
    for (const auto& version : webview2_registered_versions()) {
        // A version is a dotted number; anything else must not become part of a path.
        if (version.find_first_not_of("0123456789.") != std::string::npos) continue;
        for (const auto& base : bases) add_once(candidates, client_library_path(path_join(base, version)));
    }
    return candidates;
}

Result<WebView2Client> load_webview2_client() {
    for (const auto& candidate : client_library_candidates()) {
        if (!file_exists(candidate)) continue;
        // Its own folder first for the libraries it needs; never the current folder.
        HMODULE module = ::LoadLibraryExW(win::wide(candidate).c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (!module) return fail(win::last_os_error().context("load the WebView2 runtime at " + candidate));
        auto create = reinterpret_cast<wv2::CreateEnvironmentInternal>(
            reinterpret_cast<void*>(::GetProcAddress(module, wv2::CREATE_ENVIRONMENT_EXPORT)));
        if (!create) {
            // The error is read before FreeLibrary, which may overwrite the thread's last error.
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
