#include "window/webview2_host.h"

#include <windows.h>
#include <dwmapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "core/constants.h"
#include "core/log.h"
#include "core/win_path.h"
#include "win/com.h"
#include "win/elevation.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/path_hold.h"
#include "win/run_temp_dir.h"
#include "win/system_error.h"
#include "win/unicode.h"
#include "window/bridge.h"
#include "window/embedded_content.h"
#include "window/page_messages.h"
#include "window/page_origin.h"
#include "window/webview2_api.h"
#include "window/webview2_client.h"
#include "window/window_geometry.h"
#include "window/window_thread.h"

namespace zelvar {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"ZelvarSetupWindow";
constexpr UINT WM_APP_QUEUED = WM_APP + 1;      // work handed over by other threads
constexpr UINT WM_APP_PAGE_CLOSE = WM_APP + 2;  // the page closes its window
constexpr COLORREF GROUND = RGB(0x14, 0x12, 0x1c);  // the page's first-frame colour

// One COM handler object around a function: the web view holds it as long as it needs it.
template <class Interface, class... Args>
class Handler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;
    // Reference count 1, owned by the caller, who releases it once the web view has it.
    static Interface* make(Function function) { return new Handler(std::move(function)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Interface::iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

private:
    explicit Handler(Function function) : function_(std::move(function)) {}
    Function function_;
    std::atomic<ULONG> references_{1};
};

using EnvironmentCreated =
    Handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, wv2::ICoreWebView2Environment*>;
using ControllerCreated =
    Handler<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, wv2::ICoreWebView2Controller*>;
using MessageReceived = Handler<wv2::ICoreWebView2WebMessageReceivedEventHandler, wv2::ICoreWebView2*,
                                wv2::ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceRequested = Handler<wv2::ICoreWebView2WebResourceRequestedEventHandler, wv2::ICoreWebView2*,
                                  wv2::ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting = Handler<wv2::ICoreWebView2NavigationStartingEventHandler, wv2::ICoreWebView2*,
                                   wv2::ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<wv2::ICoreWebView2NewWindowRequestedEventHandler, wv2::ICoreWebView2*,
                                   wv2::ICoreWebView2NewWindowRequestedEventArgs*>;

// A text the web view allocated with CoTaskMemAlloc, as UTF-8.
std::string take_text(LPWSTR text) {
    win::CoTaskString owner(text);
    return text ? win::narrow(text) : std::string();
}

// The web view's data lives with the setup program's identifier, never in the install folder.
std::string user_data_folder(const WindowContext& context) {
    if (auto local = win::known_folder_path(FOLDERID_LocalAppData))
        return path_join(path_join(*local, context.identifier), "EBWebView");
    auto temp = win::temp_folder();
    return path_join(temp ? win::narrow(*temp) : std::string("."), context.identifier);
}

// The elevated copy's web view must not read anything the user's programs wrote: its data
// goes into a new folder of this run that only administrators can write, held against
// renaming while the window lives.
class ElevatedDataFolder {
public:
    Result<std::string> make() {
        auto folder = make_run_temp_dir(WEBVIEW2_ELEVATED_DATA_PREFIX);
        if (!folder) return fail(std::move(folder.error()));
        folder_ = *folder;
        if (auto held = hold_.hold_folder(folder_); !held) return fail(std::move(held.error()));
        return folder_;
    }
    ~ElevatedDataFolder() {
        hold_.release();
        // Best effort: the runtime's processes may still hold files in it for a moment.
        if (!folder_.empty()) remove_run_temp_dir(folder_);
    }

private:
    std::string folder_;
    win::PathHold hold_;
};

class WebViewWindow final : public WindowControl, public EventSink {
public:
    WebViewWindow(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime)
        : context_(context), bridge_(cmd, this), runtime_(runtime) {}

    Status run();

    // EventSink: any thread.
    Status emit(const std::string& event, const std::string& json_payload) override {
        if (!queue_ || !queue_->post([this, message = event_message(event, json_payload)] { post_to_page(message); }))
            return fail("the window has closed");
        return {};
    }
    // WindowControl: the window's thread.
    void close_window() override { ::PostMessageW(hwnd_, WM_APP_PAGE_CLOSE, 0, 0); }
    void start_drag() override {
        // The page asks while the pointer is down: hand the press to the system's move loop.
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::ReleaseCapture();
        ::PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    }

private:
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    Status create_window();
    void fail_window(Error error);
    HRESULT on_environment(HRESULT result, wv2::ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller);
    void configure_web_view();
    HRESULT on_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args);
    void post_to_page(const std::string& message);
    void fit_web_view();
    void close();

    const WindowContext& context_;
    CommandBridge bridge_;
    TaskRuntime& runtime_;
    std::optional<PageDispatcher> dispatcher_;
    std::optional<WindowThreadQueue> queue_;
    HWND hwnd_ = nullptr;
    win::ComPtr<wv2::ICoreWebView2Environment> environment_;
    win::ComPtr<wv2::ICoreWebView2Controller> controller_;
    win::ComPtr<wv2::ICoreWebView2> webview_;
    std::optional<Error> failure_;
    ElevatedDataFolder elevated_data_;
    // Set once the window starts to close: from then on the runtime may abort what it was
    // still making (E_ABORT), which is the user's close, not a failure.
    bool closing_ = false;
};

Status WebViewWindow::create_window() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = ::CreateSolidBrush(GROUND);
    window_class.lpszClassName = WINDOW_CLASS;
    if (!::RegisterClassExW(&window_class)) return fail(win::last_os_error().context("register the window class"));

    // A caption style for the taskbar, minimizing and the system's shadow; the caption and
    // frame themselves are taken away in WM_NCCALCSIZE. No thick frame and no maximize box:
    // the window keeps its size.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    hwnd_ = ::CreateWindowExW(WS_EX_APPWINDOW, WINDOW_CLASS, win::wide(context_.title).c_str(), style, 0, 0,
                              context_.width, context_.height, nullptr, nullptr, instance, this);
    if (!hwnd_) return fail(win::last_os_error().context("create the window"));

    // Logical size at the monitor's DPI, centred in its work area.
    HMONITOR monitor = ::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(monitor, &info);
    const PixelRect area{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    const PixelRect rect = centred_window_rect(context_.width, context_.height, ::GetDpiForWindow(hwnd_), area);
    ::SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.width(), rect.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // A one-pixel frame margin is what makes the system draw the shadow of a frameless window.
    // dwmapi.dll is loaded from System32 only when a window is made, never from beside the program.
    const MARGINS margins{0, 0, 1, 0};
    if (HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        using ExtendFrame = HRESULT(WINAPI*)(HWND, const MARGINS*);
        if (auto extend = reinterpret_cast<ExtendFrame>(
                reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmExtendFrameIntoClientArea"))))
            extend(hwnd_, &margins);
    }

    ::ShowWindow(hwnd_, SW_SHOWNORMAL);
    ::SetForegroundWindow(hwnd_);
    return {};
}

Status WebViewWindow::run() {
    win::ComApartment com;
    if (!com.usable()) return fail(win::hresult_error(com.result()).context("start COM"));
    // The web view calls back on the thread that made it, through this thread's messages: a
    // thread already in the multithreaded apartment cannot host it.
    if (!com.single_threaded())
        return fail(win::hresult_error(com.result())
                        .context("the window's thread is in the multithreaded apartment; the web view needs a "
                                 "single-threaded one")
                        .context("start COM"));
    auto client = load_webview2_client();
    if (!client) return fail(client.error());
    std::string data_folder = user_data_folder(context_);
    if (win::runs_elevated()) {
        auto folder = elevated_data_.make();
        if (!folder) return fail(std::move(folder.error()).context("make the web view's data folder"));
        data_folder = *folder;
    }

    if (auto created = create_window(); !created) return created;
    queue_.emplace(hwnd_, WM_APP_QUEUED);
    dispatcher_.emplace(bridge_, runtime_, *this);

    auto* handler = EnvironmentCreated::make(
        [this](HRESULT result, wv2::ICoreWebView2Environment* environment) { return on_environment(result, environment); });
    const HRESULT started = client->create_environment(true, wv2::RUNTIME_KIND_INSTALLED,
                                                       win::wide(data_folder).c_str(), nullptr, handler);
    handler->Release();
    if (FAILED(started)) {
        ::DestroyWindow(hwnd_);
        failure_ = win::hresult_error(started).context("create the web view environment");
    }

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // A command still running (an install cut short by the page's close) must not outlive
    // the objects it reports to: end the process here, as closing the window means.
    if (!failure_ && dispatcher_->running_tasks() > 0) ::ExitProcess(0);
    webview_.reset();
    controller_.reset();
    environment_.reset();
    if (failure_) return fail(*failure_);
    return {};
}

void WebViewWindow::fail_window(Error error) {
    if (!failure_) failure_ = std::move(error);
    if (hwnd_) ::DestroyWindow(hwnd_);
}

HRESULT WebViewWindow::on_environment(HRESULT result, wv2::ICoreWebView2Environment* environment) {
    if (closing_ || !::IsWindow(hwnd_)) return S_OK;  // closed while the environment was being made
    if (FAILED(result) || !environment) {
        fail_window(win::hresult_error(FAILED(result) ? result : E_POINTER).context("create the web view environment"));
        return S_OK;
    }
    environment->AddRef();
    *environment_.out() = environment;
    auto* handler = ControllerCreated::make(
        [this](HRESULT r, wv2::ICoreWebView2Controller* controller) { return on_controller(r, controller); });
    const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, handler);
    handler->Release();
    if (FAILED(started)) fail_window(win::hresult_error(started).context("create the web view"));
    return S_OK;
}

HRESULT WebViewWindow::on_controller(HRESULT result, wv2::ICoreWebView2Controller* controller) {
    if (closing_ || !::IsWindow(hwnd_)) {
        // Closed while the web view was being made; one that was made anyway goes with it.
        if (SUCCEEDED(result) && controller) controller->Close();
        return S_OK;
    }
    if (FAILED(result) || !controller) {
        fail_window(win::hresult_error(FAILED(result) ? result : E_POINTER).context("create the web view"));
        return S_OK;
    }
    controller->AddRef();
    *controller_.out() = controller;
    if (HRESULT got = controller->get_CoreWebView2(webview_.out()); FAILED(got) || !webview_.get()) {
        fail_window(win::hresult_error(FAILED(got) ? got : E_POINTER).context("create the web view"));
        return S_OK;
    }
    // The web view's own ground until the page paints, in the page's first colour. Set on
    // this controller only: the variable WEBVIEW2_DEFAULT_BACKGROUND_COLOR would also reach
    // every program started from here (the application is a WebView2 program too).
    win::ComPtr<wv2::ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(controller->QueryInterface(wv2::ICoreWebView2Controller2::iid, controller2.out_void())) &&
        controller2.get())
        controller2->put_DefaultBackgroundColor(wv2::Color{0xff, GetRValue(GROUND), GetGValue(GROUND), GetBValue(GROUND)});
    configure_web_view();
    return S_OK;
}

void WebViewWindow::configure_web_view() {
    win::ComPtr<wv2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.out())) && settings.get()) {
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
#ifndef ZELVAR_DEV_BUILD
        settings->put_AreDevToolsEnabled(FALSE);
#endif
    }

    wv2::EventToken token{};
    auto* navigation = NavigationStarting::make(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args); });
    webview_->add_NavigationStarting(navigation, &token);
    navigation->Release();

    // A target=_blank link or window.open would open a browser window of the runtime's own,
    // which the navigation filter never sees: handled, with no window given, opens nothing.
    // Outside links go through the bridge's open_link.
    auto* new_windows = NewWindowRequested::make(
        [](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) { return args->put_Handled(TRUE); });
    webview_->add_NewWindowRequested(new_windows, &token);
    new_windows->Release();

    auto* resources = ResourceRequested::make(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) { return on_resource(args); });
    webview_->add_WebResourceRequested(resources, &token);
    resources->Release();
    const std::wstring filter = win::wide(std::string(PAGE_ORIGIN) + "/*");
    webview_->AddWebResourceRequestedFilter(filter.c_str(), wv2::WEB_RESOURCE_CONTEXT_ALL);

    auto* messages = MessageReceived::make(
        [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); });
    webview_->add_WebMessageReceived(messages, &token);
    messages->Release();

    fit_web_view();
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(0);  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
    if (HRESULT navigated = webview_->Navigate(win::wide(page_url()).c_str()); FAILED(navigated))
        fail_window(win::hresult_error(navigated).context("load the page"));
}

// Only the page's own origin: a link or script can never take the window elsewhere.
HRESULT WebViewWindow::on_navigation(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri)) || !is_page_origin(take_text(uri))) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT WebViewWindow::on_resource(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
    win::ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request.get()) return S_OK;
    LPWSTR uri = nullptr;
    LPWSTR method = nullptr;
    request->get_Uri(&uri);
    request->get_Method(&method);
    const auto path = page_path_of(take_text(uri));
    const std::string verb = take_text(method);
    if (!path) return S_OK;  // not ours: the web view goes on as usual

    int status = 200;
    const wchar_t* reason = L"OK";
    std::string headers = "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff";
    std::string body;
    if (verb != "GET") {
        status = 405;
        reason = L"Method Not Allowed";
    } else if (auto asset = embedded_asset(*path, {}); !asset) {
        write_log_line("[installer] serve " + *path + ": " + asset.error().text());
        status = 500;
        reason = L"Internal Server Error";
    } else if (!*asset) {
        status = 404;
        reason = L"Not Found";
    } else {
        headers = "Content-Type: " + (*asset)->mime_type + "\r\n" + headers;
        if (!(*asset)->content_security_policy.empty())
            headers += "\r\nContent-Security-Policy: " + (*asset)->content_security_policy;
        body = std::move((*asset)->bytes);
    }
    IStream* stream = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    win::ComPtr<wv2::ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment_->CreateWebResourceResponse(stream, status, reason, win::wide(headers).c_str(),
                                                                 response.out());
    if (stream) stream->Release();
    if (SUCCEEDED(made) && response.get()) args->put_Response(response.get());
    return S_OK;
}

HRESULT WebViewWindow::on_message(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source)) || !is_page_origin(take_text(source))) return S_OK;
    LPWSTR json = nullptr;
    if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
    dispatcher_->handle(take_text(json), [this](std::string answer) {
        queue_->post([this, answer = std::move(answer)] { post_to_page(answer); });
    });
    return S_OK;
}

void WebViewWindow::post_to_page(const std::string& message) {
    if (webview_.get()) webview_->PostWebMessageAsJson(win::wide(message).c_str());
}

void WebViewWindow::close() {
    closing_ = true;
    ::DestroyWindow(hwnd_);
}

void WebViewWindow::fit_web_view() {
    if (!controller_.get()) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    controller_->put_Bounds(client);
}

LRESULT CALLBACK WebViewWindow::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<WebViewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WebViewWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handle(message, wparam, lparam) : ::DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT WebViewWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            if (wparam) return 0;  // the client area is the whole window: no caption, no frame
            break;
        case WM_NCHITTEST:
            return HTCLIENT;  // no edges to resize by; the page marks its own drag regions
        case WM_SYSCOMMAND:
            switch (wparam & 0xfff0) {
                case SC_MAXIMIZE:
                case SC_SIZE:
                    return 0;
            }
            break;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            fit_web_view();
            return 0;
        case WM_MOVE:
            // Dragged by the page or moved to another monitor: the web view places its popups
            // (a <select> list) and its accessibility tree from where it thinks the window is.
            if (controller_.get()) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_SETFOCUS:
            if (controller_.get()) controller_->MoveFocus(0);
            return 0;
        case WM_APP_QUEUED:
            if (queue_) queue_->run_pending();
            return 0;
        case WM_APP_PAGE_CLOSE:
            close();
            return 0;
        case WM_CLOSE:
            // Alt+F4 or the taskbar while an install or uninstall runs would cut it short;
            // the page offers no close then either.
            if (dispatcher_ && dispatcher_->pipeline_running()) return 0;
            close();
            return 0;
        case WM_DESTROY:
            closing_ = true;
            if (queue_) queue_->close();
            if (controller_.get()) controller_->Close();
            ::PostQuitMessage(0);
            return 0;
    }
    return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace

Status run_webview2_window(const WindowContext& context, const CommandLine& cmd, TaskRuntime& runtime) {
    WebViewWindow window(context, cmd, runtime);
    return window.run();
}

}  // namespace zelvar
