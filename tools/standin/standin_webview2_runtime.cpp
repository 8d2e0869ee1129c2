// A stand-in for the WebView2 runtime's client library, EmbeddedBrowserWebView.dll, for the
// tests of the setup window's WebView2 host on machines without the runtime; never shipped.
// It exports the function that creates an environment and answers, from the caller's message
// loop as the runtime does:
//   ZELVAR_STANDIN_RUNTIME_RESULT  an HRESULT in hex for the environment (E_ACCESSDENIED by
//                                  default); 0 gives an environment that makes a controller
//                                  and a web view, which play one session (below)
//   ZELVAR_STANDIN_RUNTIME_SCENARIO "close-while-creating": the window is closed while the
//                                  controller is being made, and the controller's completion
//                                  comes with E_ABORT while the window is being destroyed
// The session, once the host navigates: the stand-in moves the host's window, asks for a new
// window (as a target=_blank link would), then closes the host's window.
// When ZELVAR_STANDIN_RUNTIME_LOG names a file, each event appends one line (UTF-8):
//   check=<0|1> kind=<n> folder=<user data folder> options=<null|set> handler=<qi ok|qi failed>
//   controller parent=<window|not a window>
//   background=<AARRGGBB>                       the controller's default background colour
//   navigate <uri> colour variable=<unset|value> the process's WEBVIEW2_DEFAULT_BACKGROUND_COLOR
//   move: the controller <was|was not> told
//   new window <uri>: <refused|opened>
//   controller closed
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>

#include "standin_log.h"
#include "window/webview2_api.h"

namespace {

namespace wv2 = zelvar::wv2;
using standin::environment;

void append_line(const std::wstring& line) { standin::append_to_log(L"ZELVAR_STANDIN_RUNTIME_LOG", line + L"\n"); }

// A method the host never calls here: only its slot matters.
#define STANDIN_UNUSED(name, ...) \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// Reference counting and QueryInterface for one interface (and IUnknown).
template <class Interface>
class Object : public Interface {
public:
    virtual ~Object() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !answers(riid)) return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual bool answers(REFIID) const { return false; }

private:
    std::atomic<ULONG> references_{1};
};

// The runtime hands handlers back from a message loop; a thread timer runs `work` there once.
template <class Work>
void later(Work work) {
    static Work* pending = nullptr;  // one of each kind at a time is all the session needs
    pending = new Work(std::move(work));
    ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        Work* work = std::exchange(pending, nullptr);
        if (work) (*work)();
        delete work;
    });
}

std::wstring hex_colour(const wv2::Color& c) {
    wchar_t text[9];
    std::swprintf(text, 9, L"%02X%02X%02X%02X", c.a, c.r, c.g, c.b);
    return text;
}

class NewWindowArgs final : public Object<wv2::ICoreWebView2NewWindowRequestedEventArgs> {
public:
    bool handled = false;
    bool new_window = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        static constexpr wchar_t TARGET[] = L"https://example.com/";
        *uri = static_cast<LPWSTR>(::CoTaskMemAlloc(sizeof TARGET));
        if (!*uri) return E_OUTOFMEMORY;
        std::wmemcpy(*uri, TARGET, std::size(TARGET));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(wv2::ICoreWebView2* web_view) override {
        new_window = web_view != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    STANDIN_UNUSED(get_NewWindow, wv2::ICoreWebView2**)
    STANDIN_UNUSED(get_IsUserInitiated, BOOL*)
    STANDIN_UNUSED(GetDeferral, IUnknown**)
    STANDIN_UNUSED(get_WindowFeatures, IUnknown**)
};

class WebView final : public Object<wv2::ICoreWebView2> {
public:
    explicit WebView(HWND parent) : parent_(parent) {}
    ~WebView() override {
        if (new_window_handler_) new_window_handler_->Release();
    }
    // How many times the controller was told that the parent moved.
    static inline int position_notices = 0;

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        wchar_t value[64];
        const DWORD n = ::GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", value, 64);
        append_line(L"navigate " + std::wstring(uri) + L" colour variable=" +
                    (n == 0 || n >= 64 ? std::wstring(L"unset") : std::wstring(value, n)));
        AddRef();
        later([this] { play_session(); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     wv2::EventToken* token) override {
        if (!handler) return E_POINTER;
        if (new_window_handler_) new_window_handler_->Release();
        handler->AddRef();
        new_window_handler_ = handler;
        token->value = 1;
        return S_OK;
    }
    // Events the host subscribes to; none of them fires in the session.
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::ICoreWebView2NavigationStartingEventHandler*,
                                                     wv2::EventToken* token) override { return subscribed(token); }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::ICoreWebView2WebMessageReceivedEventHandler*,
                                                     wv2::EventToken* token) override { return subscribed(token); }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv2::ICoreWebView2WebResourceRequestedEventHandler*,
                                                       wv2::EventToken* token) override { return subscribed(token); }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR, int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return S_OK; }

    STANDIN_UNUSED(get_Settings, wv2::ICoreWebView2Settings**)
    STANDIN_UNUSED(get_Source, LPWSTR*)
    STANDIN_UNUSED(NavigateToString, LPCWSTR)
    STANDIN_UNUSED(remove_NavigationStarting, wv2::EventToken)
    STANDIN_UNUSED(add_ContentLoading, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_ContentLoading, wv2::EventToken)
    STANDIN_UNUSED(add_SourceChanged, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_SourceChanged, wv2::EventToken)
    STANDIN_UNUSED(add_HistoryChanged, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_HistoryChanged, wv2::EventToken)
    STANDIN_UNUSED(add_NavigationCompleted, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_NavigationCompleted, wv2::EventToken)
    STANDIN_UNUSED(add_FrameNavigationStarting, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_FrameNavigationStarting, wv2::EventToken)
    STANDIN_UNUSED(add_FrameNavigationCompleted, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_FrameNavigationCompleted, wv2::EventToken)
    STANDIN_UNUSED(add_ScriptDialogOpening, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_ScriptDialogOpening, wv2::EventToken)
    STANDIN_UNUSED(add_PermissionRequested, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_PermissionRequested, wv2::EventToken)
    STANDIN_UNUSED(add_ProcessFailed, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_ProcessFailed, wv2::EventToken)
    STANDIN_UNUSED(AddScriptToExecuteOnDocumentCreated, LPCWSTR, IUnknown*)
    STANDIN_UNUSED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
    STANDIN_UNUSED(ExecuteScript, LPCWSTR, IUnknown*)
    STANDIN_UNUSED(CapturePreview, int, IStream*, IUnknown*)
    STANDIN_UNUSED(Reload)
    STANDIN_UNUSED(PostWebMessageAsString, LPCWSTR)
    STANDIN_UNUSED(remove_WebMessageReceived, wv2::EventToken)
    STANDIN_UNUSED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
    STANDIN_UNUSED(get_BrowserProcessId, UINT32*)
    STANDIN_UNUSED(get_CanGoBack, BOOL*)
    STANDIN_UNUSED(get_CanGoForward, BOOL*)
    STANDIN_UNUSED(GoBack)
    STANDIN_UNUSED(GoForward)
    STANDIN_UNUSED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
    STANDIN_UNUSED(Stop)
    STANDIN_UNUSED(remove_NewWindowRequested, wv2::EventToken)
    STANDIN_UNUSED(add_DocumentTitleChanged, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_DocumentTitleChanged, wv2::EventToken)
    STANDIN_UNUSED(get_DocumentTitle, LPWSTR*)
    STANDIN_UNUSED(AddHostObjectToScript, LPCWSTR, VARIANT*)
    STANDIN_UNUSED(RemoveHostObjectFromScript, LPCWSTR)
    STANDIN_UNUSED(OpenDevToolsWindow)
    STANDIN_UNUSED(add_ContainsFullScreenElementChanged, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_ContainsFullScreenElementChanged, wv2::EventToken)
    STANDIN_UNUSED(get_ContainsFullScreenElement, BOOL*)
    STANDIN_UNUSED(remove_WebResourceRequested, wv2::EventToken)
    STANDIN_UNUSED(RemoveWebResourceRequestedFilter, LPCWSTR, int)
    STANDIN_UNUSED(add_WindowCloseRequested, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_WindowCloseRequested, wv2::EventToken)

private:
    static HRESULT subscribed(wv2::EventToken* token) {
        if (token) token->value = 1;
        return S_OK;
    }

    // What a user and the page do to the window, one after the other; then the window closes.
    void play_session() {
        RECT rect{};
        ::GetWindowRect(parent_, &rect);
        const int before = position_notices;
        ::SetWindowPos(parent_, nullptr, rect.left + 40, rect.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        append_line(std::wstring(L"move: the controller ") + (position_notices > before ? L"was" : L"was not") + L" told");

        auto* args = new NewWindowArgs;
        if (new_window_handler_) new_window_handler_->Invoke(this, args);
        // Not handled and no web view of the host's: the runtime would open a window of its own.
        append_line(std::wstring(L"new window https://example.com/: ") +
                    (args->handled && !args->new_window ? L"refused" : L"opened"));
        args->Release();

        ::PostMessageW(parent_, WM_CLOSE, 0, 0);
        Release();
    }

    HWND parent_;
    wv2::ICoreWebView2NewWindowRequestedEventHandler* new_window_handler_ = nullptr;
};

class Controller final : public Object<wv2::ICoreWebView2Controller2> {
public:
    explicit Controller(HWND parent) : web_view_(new WebView(parent)) {}
    ~Controller() override { web_view_->Release(); }

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** web_view) override {
        web_view_->AddRef();
        *web_view = web_view_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv2::Color colour) override {
        append_line(L"background=" + hex_colour(colour));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        ++WebView::position_notices;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        append_line(L"controller closed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }

    STANDIN_UNUSED(get_DefaultBackgroundColor, wv2::Color*)
    STANDIN_UNUSED(get_IsVisible, BOOL*)
    STANDIN_UNUSED(get_Bounds, RECT*)
    STANDIN_UNUSED(get_ZoomFactor, double*)
    STANDIN_UNUSED(put_ZoomFactor, double)
    STANDIN_UNUSED(add_ZoomFactorChanged, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_ZoomFactorChanged, wv2::EventToken)
    STANDIN_UNUSED(SetBoundsAndZoomFactor, RECT, double)
    STANDIN_UNUSED(add_MoveFocusRequested, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_MoveFocusRequested, wv2::EventToken)
    STANDIN_UNUSED(add_GotFocus, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_GotFocus, wv2::EventToken)
    STANDIN_UNUSED(add_LostFocus, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_LostFocus, wv2::EventToken)
    STANDIN_UNUSED(add_AcceleratorKeyPressed, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_AcceleratorKeyPressed, wv2::EventToken)
    STANDIN_UNUSED(get_ParentWindow, HWND*)
    STANDIN_UNUSED(put_ParentWindow, HWND)

protected:
    bool answers(REFIID riid) const override { return IsEqualIID(riid, wv2::ICoreWebView2Controller2::iid); }

private:
    WebView* web_view_;
};

// The controller completion that waits while the window is closed (close-while-creating).
wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* aborted_on_destroy = nullptr;
WNDPROC host_procedure = nullptr;

LRESULT CALLBACK watch_destroy(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY && aborted_on_destroy) {
        // The window still exists here: the runtime gives up on the controller it was making.
        auto* handler = std::exchange(aborted_on_destroy, nullptr);
        handler->Invoke(E_ABORT, nullptr);
        handler->Release();
    }
    return ::CallWindowProcW(host_procedure, hwnd, message, wparam, lparam);
}

class Environment final : public Object<wv2::ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        append_line(std::wstring(L"controller parent=") + (::IsWindow(parent) ? L"window" : L"not a window"));
        if (!handler) return E_POINTER;
        handler->AddRef();
        if (environment(L"ZELVAR_STANDIN_RUNTIME_SCENARIO") == L"close-while-creating") {
            aborted_on_destroy = handler;
            host_procedure = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watch_destroy)));
            ::PostMessageW(parent, WM_CLOSE, 0, 0);
            return S_OK;
        }
        later([handler, parent] {
            auto* controller = new Controller(parent);
            handler->Invoke(S_OK, controller);
            controller->Release();
            handler->Release();
        });
        return S_OK;
    }
    STANDIN_UNUSED(CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR, wv2::ICoreWebView2WebResourceResponse**)
    STANDIN_UNUSED(get_BrowserVersionString, LPWSTR*)
    STANDIN_UNUSED(add_NewBrowserVersionAvailable, IUnknown*, wv2::EventToken*)
    STANDIN_UNUSED(remove_NewBrowserVersionAvailable, wv2::EventToken)
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, const wchar_t* user_data_folder, IUnknown* options,
    wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    void* asked = nullptr;
    const bool qi = handler &&
                    SUCCEEDED(handler->QueryInterface(wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid,
                                                      &asked)) &&
                    asked == handler;
    if (asked) static_cast<IUnknown*>(asked)->Release();
    append_line(L"check=" + std::to_wstring(check_running_instance ? 1 : 0) + L" kind=" + std::to_wstring(runtime_kind) +
                L" folder=" + (user_data_folder ? user_data_folder : L"<none>") + L" options=" +
                (options ? L"set" : L"null") + L" handler=" + (qi ? L"qi ok" : L"qi failed"));
    if (!handler) return E_POINTER;
    handler->AddRef();
    const std::wstring text = environment(L"ZELVAR_STANDIN_RUNTIME_RESULT");
    const HRESULT result = text.empty() ? E_ACCESSDENIED : HRESULT(std::wcstoul(text.c_str(), nullptr, 16));
    later([handler, result] {
        Environment* created = SUCCEEDED(result) ? new Environment : nullptr;
        handler->Invoke(result, created);
        if (created) created->Release();
        handler->Release();
    });
    return S_OK;
}
