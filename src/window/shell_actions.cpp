/*
 * Carries the page's shell requests to Windows through one replaceable object. Callers reach it
 * through shell_actions(), which returns whatever the active pointer names: the real
 * implementation, or in dev builds one set by a test.
 */
#include "window/shell_actions.h"

#include <shellapi.h>
#include <shobjidl.h>

#include "win/com.h"
#include "win/desktop_shell.h"
#include "win/handles.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

class RealShellActions final : public ShellActions {
public:
    INT_PTR shell_execute(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters,
                          int show) override {
        return reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, verb.c_str(), file.c_str(),
                                                         parameters.empty() ? nullptr : parameters.c_str(), nullptr, show));
    }

    Status open_as_signed_in_user(const std::wstring& file, const std::wstring& parameters,
                                  const std::wstring& folder) override {
        return win::open_through_desktop_shell(file, parameters, folder);
    }

    Result<std::optional<std::string>> pick_folder(const std::string& title, const std::string& start_folder) override {
        // Declared before the COM pointers, so it is destroyed after they have released their
        // objects.
        win::ComApartment com;
        win::ComPtr<IFileOpenDialog> dialog;
        HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        dialog.out_void());
        if (FAILED(hr)) return fail(win::hresult_error(hr));
        DWORD options = 0;
        dialog->GetOptions(&options);
        // The dialog's default options are kept and extended. FOS_FORCEFILESYSTEM limits the
        // choice to items with a file system path, which SIGDN_FILESYSPATH below needs.
        dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        dialog->SetTitle(win::wide(title).c_str());
        win::ComPtr<IShellItem> start;
        // A start folder that is empty, missing or malformed is no error: the dialog then opens in
        // a folder of its own choosing.
        if (SUCCEEDED(::SHCreateItemFromParsingName(win::wide(start_folder).c_str(), nullptr, IID_IShellItem,
                                                    start.out_void())))
            dialog->SetFolder(start.get());
        hr = dialog->Show(nullptr);
        if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>{};
        if (FAILED(hr)) return fail(win::hresult_error(hr));
        win::ComPtr<IShellItem> chosen;
        if (hr = dialog->GetResult(chosen.out()); FAILED(hr)) return fail(win::hresult_error(hr));
        wchar_t* raw = nullptr;
        if (hr = chosen->GetDisplayName(SIGDN_FILESYSPATH, &raw); FAILED(hr)) return fail(win::hresult_error(hr));
        // GetDisplayName leaves freeing the string to its caller, so the owner is in place before
        // narrow() copies the text.
        win::CoTaskString owner(raw);
        return std::optional<std::string>{win::narrow(raw)};
    }
};

RealShellActions real_actions;
// Never null, because the test setter turns null into real_actions; shell_actions() therefore
// dereferences it unchecked.
ShellActions* active = &real_actions;

}  // namespace

ShellActions& shell_actions() { return *active; }

#ifdef ZELVAR_DEV_BUILD
void set_shell_actions_for_tests(ShellActions* actions) { active = actions ? actions : &real_actions; }
#endif

}  // namespace zelvar
