#include "webview2/webview2_runtime.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "core/win_path.h"
#include "webview2/webview2_check.h"
#include "win/known_folders.h"
#include "win/registry.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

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

}  // namespace zelvar
