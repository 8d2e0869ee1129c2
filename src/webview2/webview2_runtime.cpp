/*
 * Lists the paths where the WebView2 client library may lie, best guess first, without looking
 * whether the files exist. Folders named outright in the registry come first, then the usual
 * install folders combined with each registered version. An elevated process narrows both sources
 * to per-machine places.
 */
#include "webview2/webview2_runtime.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "core/win_path.h"
#include "webview2/webview2_check.h"
#include "win/elevation.h"
#include "win/known_folders.h"
#include "win/long_path.h"
#include "win/registry.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Keeps the first place of a repeated path, since the order of the list is the order of
// preference.
void add_once(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

// C:\R\1.2 gives C:\R\1.2\EBWebView\x64\EmbeddedBrowserWebView.dll.
std::string client_library_path(std::string_view runtime_folder) {
    return path_join(path_join(path_join(runtime_folder, "EBWebView"), "x64"), "EmbeddedBrowserWebView.dll");
}

std::vector<std::string> client_library_candidates() {
    // Elevated, only the per-machine runtime under Program Files counts: what HKCU names, and
    // a per-user runtime, the user's own programs can write.
    const bool per_machine_only = win::runs_elevated();
    std::vector<std::string> machine_bases;
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramFilesX86, FOLDERID_ProgramFiles})
        if (auto base = win::known_folder_path(id)) machine_bases.push_back(*base);
    // If neither Program Files folder resolves, this is false for every folder, and an elevated
    // process takes none from the registry.
    const auto under_program_files = [&](const std::string& folder) {
        return std::any_of(machine_bases.begin(), machine_bases.end(),
                           [&](const std::string& base) { return win::path_lies_in(folder, base); });
    };

    std::vector<std::string> candidates;
    for (const auto& [root, prefix] : WEBVIEW2_REGISTRY_ROOTS) {
        if (per_machine_only && root != HKEY_LOCAL_MACHINE) continue;
        auto folder = win::read_string_value(root, std::wstring(prefix) + std::wstring(WEBVIEW2_CLIENT_STATE_PATH), L"EBWebView");
        // A relative folder would depend on the current folder, so it is skipped like a missing
        // value.
        if (!folder || !is_absolute_path(*folder)) continue;
        if (per_machine_only && !under_program_files(*folder)) continue;
        add_once(candidates, client_library_path(*folder));
    }
    std::vector<std::string> bases;
    for (const auto& base : machine_bases) bases.push_back(path_join(base, "Microsoft\\EdgeWebView\\Application"));
    if (!per_machine_only)
        if (auto local = win::known_folder_path(FOLDERID_LocalAppData))
            bases.push_back(path_join(*local, "Microsoft\\EdgeWebView\\Application"));
    for (const auto& version : webview2_registered_versions()) {
        // A version is a dotted number; anything else must not become part of a path.
        if (version.find_first_not_of("0123456789.") != std::string::npos) continue;
        // Two versions and three bases give up to six paths, fewer when the registry loop has
        // already added some.
        for (const auto& base : bases) add_once(candidates, client_library_path(path_join(base, version)));
    }
    return candidates;
}

}  // namespace zelvar
