// Where the installed WebView2 runtime's client library, EmbeddedBrowserWebView.dll, may be.
// The window loads it from there (window/webview2_client.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zelvar {

// The runtime's EdgeUpdate state key below SOFTWARE\ (or SOFTWARE\WOW6432Node\); its value
// "EBWebView" names the folder of the installed runtime version.
inline constexpr std::wstring_view WEBVIEW2_CLIENT_STATE_PATH =
    L"Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// "<runtime version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll"
std::string client_library_path(std::string_view runtime_folder);

// Where the client library may be, most likely first: the "EBWebView" folders registered
// under HKLM (32-bit view, then 64-bit) and HKCU, then the version folders named by the
// runtime's "pv" values below Program Files (x86), Program Files and the local application
// data folder (per-user installs). While the process runs elevated (win/elevation.h): only
// the folders registered under HKLM that lie in Program Files (x86) or Program Files, and the
// version folders of the HKLM "pv" values there.
std::vector<std::string> client_library_candidates();

}  // namespace zelvar
