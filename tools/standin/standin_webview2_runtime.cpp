// A stand-in for the WebView2 runtime's client library, EmbeddedBrowserWebView.dll, for the
// tests of the setup window's WebView2 host on machines without the runtime; never shipped.
// It exports the function that creates an environment, records how it was called, and then,
// from the caller's message loop as the runtime does, answers the completion handler with a
// failure (ZELVAR_STANDIN_RUNTIME_RESULT, an HRESULT in hex; E_ACCESSDENIED by default).
// When ZELVAR_STANDIN_RUNTIME_LOG names a file, each call appends one line (UTF-8):
//   check=<0|1> kind=<n> folder=<user data folder> options=<null|set> handler=<qi ok|qi failed>
#include <windows.h>
#include <unknwn.h>

#include <cwchar>
#include <string>

#include "standin_log.h"

// Outside the anonymous namespace: the compiler would otherwise know that nothing in this file
// implements it and drop the call.
struct EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, IUnknown* environment) = 0;
};

namespace {

constexpr IID HANDLER_IID = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};

EnvironmentCompletedHandler* pending = nullptr;

using standin::environment;

void append_line(const std::wstring& line) { standin::append_to_log(L"ZELVAR_STANDIN_RUNTIME_LOG", line); }

void CALLBACK answer(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    const std::wstring text = environment(L"ZELVAR_STANDIN_RUNTIME_RESULT");
    const HRESULT result = text.empty() ? E_ACCESSDENIED : HRESULT(std::wcstoul(text.c_str(), nullptr, 16));
    EnvironmentCompletedHandler* handler = pending;
    pending = nullptr;
    if (!handler) return;
    handler->Invoke(result, nullptr);
    handler->Release();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, const wchar_t* user_data_folder, IUnknown* options,
    EnvironmentCompletedHandler* handler) {
    void* asked = nullptr;
    const bool qi = handler && SUCCEEDED(handler->QueryInterface(HANDLER_IID, &asked)) && asked == handler;
    if (asked) static_cast<IUnknown*>(asked)->Release();
    append_line(L"check=" + std::to_wstring(check_running_instance ? 1 : 0) + L" kind=" + std::to_wstring(runtime_kind) +
                L" folder=" + (user_data_folder ? user_data_folder : L"<none>") + L" options=" +
                (options ? L"set" : L"null") + L" handler=" + (qi ? L"qi ok" : L"qi failed") + L"\n");
    if (!handler) return E_POINTER;
    handler->AddRef();
    pending = handler;
    // Later, from the caller's message loop, like the real runtime.
    ::SetTimer(nullptr, 0, 10, answer);
    return S_OK;
}
