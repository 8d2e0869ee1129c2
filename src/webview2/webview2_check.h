// The Microsoft Edge WebView2 runtime that the setup window needs: finding it, and
// installing it with the bootstrapper carried inside the setup program when missing.
#pragma once
#include <windows.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvar {

// The runtime's EdgeUpdate client key below SOFTWARE\ (or SOFTWARE\WOW6432Node\).
inline constexpr std::wstring_view WEBVIEW2_CLIENT_PATH =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::string_view STAGED_BOOTSTRAPPER_NAME = "ZelvarMicrosoftEdgeWebview2Setup.exe";
// Microsoft's public download link for the WebView2 Runtime.
inline constexpr std::string_view WEBVIEW2_DOWNLOAD_LINK = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// Where the runtime registers itself, in the order they are asked: a root key and the
// prefix that goes before the runtime's own key path.
struct WebView2RegistryRoot {
    HKEY root;
    std::wstring_view prefix;
};
inline const WebView2RegistryRoot WEBVIEW2_REGISTRY_ROOTS[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\"},
    {HKEY_CURRENT_USER, L"SOFTWARE\\"},
};

// The "pv" values other than "" and "0.0.0.0" under <root><prefix><client>, in the order
// of WEBVIEW2_REGISTRY_ROOTS; while the process runs elevated (win/elevation.h), those of
// HKEY_LOCAL_MACHINE only: the elevated copy runs only the per-machine runtime, so one the
// user installed for themselves does not count, and the bootstrapper installs it for the
// machine.
std::vector<std::string> webview2_registered_versions();

// True when a version is registered: HKLM\SOFTWARE\WOW6432Node\<client>, HKLM\SOFTWARE\<client>,
// HKCU\SOFTWARE\<client> (not HKCU while elevated).
bool webview2_installed();

// Makes sure the runtime is installed, running the embedded bootstrapper (after
// checking its digest) when it is not. While the process runs elevated, the bootstrapper is
// staged in an administrators-only folder and held there until it has ended (win/path_hold.h). On failure the user has been shown
// show_webview2_failure's message box, and the error is its text.
Status ensure_webview2();

// "Zelvar Setup needs the Microsoft Edge WebView2 Runtime.\n\n<error>", caption
// "Zelvar Setup", MB_ICONERROR; returns when the user has closed it.
void show_webview2_failure(std::string_view error);

#ifdef ZELVAR_DEV_BUILD
// Tests: ensure_webview2 with other bootstrapper bytes and expected digest.
Status ensure_webview2_using(std::span<const unsigned char> bootstrapper, std::string_view expected_sha256);
#endif

}  // namespace zelvar
