/*
 * Has the desktop shell launch a file by walking its COM objects from the list of shell windows to
 * the desktop's view and from there to the shell's automation object, whose ShellExecute makes the
 * launch. The calls cross into the shell's own process, which is why the new program gets the
 * shell's token and not this one's. desktop_dispatch() does the walk, and each step needs the
 * interface the step before it returned. open_through_desktop_shell() checks for a shell window,
 * starts COM, takes that object and passes it the arguments as VARIANTs.
 */
#include "win/desktop_shell.h"

#include <windows.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "win/com.h"
#include "win/system_error.h"

namespace zelvar::win {
namespace {

// The shell's automation interfaces, declared here up to the method the call needs: every
// method before it is listed, in order, so that each table has the shell's layout.

constexpr GUID CLSID_SHELL_WINDOWS = {0x9ba05972, 0xf6a8, 0x11cf, {0xa4, 0x42, 0x00, 0xa0, 0xc9, 0x0a, 0x8f, 0x39}};
constexpr GUID IID_SHELL_WINDOWS = {0x85cb6900, 0x4d95, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
constexpr GUID IID_SHELL_FOLDER_VIEW_DUAL = {0xe7a1af80, 0x4d96, 0x11cf, {0x96, 0x0c, 0x00, 0x80, 0xc7, 0xf4, 0xee, 0x85}};
constexpr GUID IID_SHELL_DISPATCH2 = {0xa4c6892c, 0x3ba9, 0x11d2, {0x9d, 0xea, 0x00, 0xc0, 0x4f, 0xb1, 0x61, 0x62}};
constexpr GUID SID_TOP_LEVEL_BROWSER = {0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

constexpr int SWC_DESKTOP = 8;         // the desktop's window among the shell's windows
constexpr int SWFO_NEEDDISPATCH = 1;   // answer with its IDispatch
constexpr int CSIDL_DESKTOP_FOLDER = 0;

// A call goes through a method's position in the table, not its name, so adding, removing or
// reordering a line here would call a different shell method. FindWindowSW sits in slot 15
// counting from 0: 7 slots of IUnknown and IDispatch, then the 8 methods listed before it.
struct IShellWindowsTable : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(long*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(VARIANT, IDispatch**) = 0;
    virtual HRESULT STDMETHODCALLTYPE NewEnum(IUnknown**) = 0;
    virtual HRESULT STDMETHODCALLTYPE Register(IDispatch*, long, int, long*) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterPending(long, VARIANT*, VARIANT*, int, long*) = 0;
    virtual HRESULT STDMETHODCALLTYPE Revoke(long) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnNavigate(long, VARIANT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnActivated(long, VARIANT_BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindWindowSW(VARIANT* location, VARIANT* root, int window_class, long* hwnd,
                                                   int options, IDispatch** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE OnCreated(long, IUnknown*) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessAttachDetach(VARIANT_BOOL) = 0;
};

struct IShellFolderViewDualTable : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Application(IDispatch** application) = 0;
};

struct IShellDispatch2Table : IDispatch {
    // IShellDispatch: 23 methods before IShellDispatch2's own.
    virtual HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) = 0;
    virtual HRESULT STDMETHODCALLTYPE NameSpace(VARIANT, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE BrowseForFolder(long, BSTR, long, VARIANT, void**) = 0;
    virtual HRESULT STDMETHODCALLTYPE Windows(IDispatch**) = 0;
    virtual HRESULT STDMETHODCALLTYPE Open(VARIANT) = 0;
    virtual HRESULT STDMETHODCALLTYPE Explore(VARIANT) = 0;
    virtual HRESULT STDMETHODCALLTYPE MinimizeAll() = 0;
    virtual HRESULT STDMETHODCALLTYPE UndoMinimizeALL() = 0;
    virtual HRESULT STDMETHODCALLTYPE FileRun() = 0;
    virtual HRESULT STDMETHODCALLTYPE CascadeWindows() = 0;
    virtual HRESULT STDMETHODCALLTYPE TileVertically() = 0;
    virtual HRESULT STDMETHODCALLTYPE TileHorizontally() = 0;
    virtual HRESULT STDMETHODCALLTYPE ShutdownWindows() = 0;
    virtual HRESULT STDMETHODCALLTYPE Suspend() = 0;
    virtual HRESULT STDMETHODCALLTYPE EjectPC() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTime() = 0;
    virtual HRESULT STDMETHODCALLTYPE TrayProperties() = 0;
    virtual HRESULT STDMETHODCALLTYPE Help() = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFiles() = 0;
    virtual HRESULT STDMETHODCALLTYPE FindComputer() = 0;
    virtual HRESULT STDMETHODCALLTYPE RefreshMenu() = 0;
    virtual HRESULT STDMETHODCALLTYPE ControlPanelItem(BSTR) = 0;
    // IShellDispatch2
    virtual HRESULT STDMETHODCALLTYPE IsRestricted(BSTR, BSTR, long*) = 0;
    // Slot 31 counting from 0: 7 of IUnknown and IDispatch, 23 of IShellDispatch, then
    // IsRestricted.
    virtual HRESULT STDMETHODCALLTYPE ShellExecute(BSTR file, VARIANT parameters, VARIANT folder, VARIANT operation,
                                                   VARIANT show) = 0;
};

// A VARIANT cleared on every path.
class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    // Fills a fresh Variant: what `out` held before is not cleared, so a second call on the same
    // object would leak the first string. Empty text still allocates a zero-length BSTR, so a null
    // pointer here means only that memory ran out.
    static HRESULT text(Variant& out, const std::wstring& text) {
        out.value_.vt = VT_BSTR;
        out.value_.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return out.value_.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    VARIANT& get() { return value_; }

private:
    VARIANT value_;
};

Error shell_error(HRESULT hr, std::string_view step) {
    return hresult_error(hr).context(std::string(step));
}

// The desktop's folder view, through the shell's list of its windows.
Result<ComPtr<IShellDispatch2Table>> desktop_dispatch() {
    ComPtr<IShellWindowsTable> windows;
    // CLSCTX_LOCAL_SERVER asks for the object in the shell's process; an in-process one would not
    // reach the running desktop.
    HRESULT hr = ::CoCreateInstance(CLSID_SHELL_WINDOWS, nullptr, CLSCTX_LOCAL_SERVER, IID_SHELL_WINDOWS,
                                    windows.out_void());
    if (FAILED(hr)) return fail(shell_error(hr, "the desktop shell is not running"));
    Variant location;
    location.get().vt = VT_I4;
    location.get().lVal = CSIDL_DESKTOP_FOLDER;
    // Stays VT_EMPTY: the desktop is found by its location and window class, with no root folder
    // given.
    Variant root;
    long hwnd = 0;
    ComPtr<IDispatch> desktop;
    hr = windows->FindWindowSW(&location.get(), &root.get(), SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, desktop.out());
    if (FAILED(hr)) return fail(shell_error(hr, "find the desktop shell's window"));
    // FindWindowSW reports "not found" with S_FALSE, which FAILED() lets through, so the pointer
    // has to be checked as well.
    if (!desktop.get()) return fail("the desktop shell has no window to start it from");

    ComPtr<IServiceProvider> services;
    if (hr = desktop->QueryInterface(IID_IServiceProvider, services.out_void()); FAILED(hr))
        return fail(shell_error(hr, "reach the desktop shell's browser"));
    ComPtr<IShellBrowser> browser;
    if (hr = services->QueryService(SID_TOP_LEVEL_BROWSER, IID_IShellBrowser, browser.out_void()); FAILED(hr))
        return fail(shell_error(hr, "reach the desktop shell's browser"));
    ComPtr<IShellView> view;
    // A success code without a view would make a misleading error text, so E_FAIL stands in for
    // it.
    if (hr = browser->QueryActiveShellView(view.out()); FAILED(hr) || !view.get())
        return fail(shell_error(FAILED(hr) ? hr : E_FAIL, "reach the desktop's view"));
    ComPtr<IDispatch> background;
    // SVGIO_BACKGROUND asks for the object of the view itself, not of the icons in it; that object
    // is the one that leads to the shell's application object.
    if (hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.out_void()); FAILED(hr))
        return fail(shell_error(hr, "reach the desktop's view"));
    ComPtr<IShellFolderViewDualTable> folder_view;
    if (hr = background->QueryInterface(IID_SHELL_FOLDER_VIEW_DUAL, folder_view.out_void()); FAILED(hr))
        return fail(shell_error(hr, "reach the desktop's view"));
    ComPtr<IDispatch> application;
    if (hr = folder_view->get_Application(application.out()); FAILED(hr) || !application.get())
        return fail(shell_error(FAILED(hr) ? hr : E_FAIL, "reach the desktop shell's automation"));
    ComPtr<IShellDispatch2Table> shell;
    if (hr = application->QueryInterface(IID_SHELL_DISPATCH2, shell.out_void()); FAILED(hr))
        return fail(shell_error(hr, "reach the desktop shell's automation"));
    // ComPtr cannot be copied, so the pointer moves into the Result. The intermediate pointers are
    // released on return, while this one holds its own reference.
    return shell;
}

}  // namespace

Status open_through_desktop_shell(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder) {
    // Without a shell window there is no desktop shell to ask, and asking COM for its window
    // list would try to start one (under Wine that never answers).
    if (!::GetShellWindow()) return fail("the desktop shell has no window to start it from");
    // Must be declared before any interface pointer in this function: locals are destroyed in
    // reverse order, so `shell` is released while COM is still initialised. After CoUninitialize
    // that Release would go to a dead proxy.
    ComApartment com;
    if (!com.usable()) return fail(hresult_error(com.result()).context("start COM"));
    auto shell = desktop_dispatch();
    if (!shell) return fail(std::move(shell.error()));

    // A plain BSTR, because ShellExecute takes the file as one and the rest as VARIANTs. Nothing
    // between here and SysFreeString may return early, or the string leaks.
    BSTR file_text = ::SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
    if (!file_text) return fail(hresult_error(E_OUTOFMEMORY));
    Variant args, dir, operation, show;
    HRESULT hr = Variant::text(args, parameters);
    // From here on the first failure sticks in hr: later steps are skipped and the string is still
    // freed below.
    if (SUCCEEDED(hr)) hr = Variant::text(dir, folder);
    if (SUCCEEDED(hr)) hr = Variant::text(operation, L"open");
    show.get().vt = VT_I4;
    show.get().lVal = SW_SHOWNORMAL;
    // The VARIANTs are passed by value, but their strings still belong to this function; the
    // Variant destructors free them after the call.
    if (SUCCEEDED(hr)) hr = (*shell)->ShellExecute(file_text, args.get(), dir.get(), operation.get(), show.get());
    ::SysFreeString(file_text);
    if (FAILED(hr)) return fail(shell_error(hr, "the desktop shell did not start it"));
    return {};
}

}  // namespace zelvar::win
