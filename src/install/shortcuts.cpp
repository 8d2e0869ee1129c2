#include "install/shortcuts.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/constants.h"
#include "core/win_path.h"
#include "win/com.h"
#include "win/file_contents.h"
#include "win/known_folders.h"
#include "win/long_path.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// COM reports Win32 failures folded into HRESULTs; show those as the file-system error they are.
Error com_error(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return win::os_error(HRESULT_CODE(hr));
    return win::hresult_error(hr);
}

Result<win::ComPtr<IShellLinkW>> build_link(const std::wstring& target) {
    // The link is resolved against the target: it must exist.
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!::GetFileAttributesExW(win::extended_length_path(target).c_str(), GetFileExInfoStandard, &info))
        return fail(win::last_os_error());
    wchar_t full[32768];
    DWORD n = ::GetFullPathNameW(target.c_str(), 32768, full, nullptr);
    if (n == 0 || n >= 32768) return fail(win::last_os_error());
    if (n >= MAX_PATH) {
        // A shell link holds a target of less than MAX_PATH characters (longer ones are dropped
        // without an error, leaving a link to nothing): take the folder's short form instead.
        const std::wstring long_form = win::extended_length_path(full);
        wchar_t short_form[32768];
        DWORD m = ::GetShortPathNameW(long_form.c_str(), short_form, 32768);
        std::wstring_view shorter(short_form, m < 32768 ? m : 0);
        if (shorter.starts_with(L"\\\\?\\")) shorter.remove_prefix(4);
        if (m == 0 || m >= 32768 || shorter.size() >= MAX_PATH) return fail(win::os_error(ERROR_FILENAME_EXCED_RANGE));
        std::wstring(shorter).copy(full, shorter.size());
        full[shorter.size()] = L'\0';
    }
    win::ComPtr<IShellLinkW> link;
    HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out_void());
    if (FAILED(hr)) return fail(com_error(hr));
    if (hr = link->SetPath(full); FAILED(hr)) return fail(com_error(hr));
    return link;
}

}  // namespace

Result<std::string> start_menu_programs_dir() {
    auto roaming = win::known_folder_path(FOLDERID_RoamingAppData);
    if (!roaming) return fail("Could not resolve %APPDATA% (FOLDERID_RoamingAppData)");
    return path_join(*roaming, "Microsoft\\Windows\\Start Menu\\Programs");
}

Status write_shortcut(std::string_view target, std::string_view shortcut) {
    // A folder that cannot be made is reported by the write below.
    if (auto parent = path_parent(shortcut)) (void)win::create_directories(*parent);
    // The shell link object lives in either kind of apartment (ThreadingModel "Both"). A
    // single-threaded apartment would need a window of its own, and the first window of a
    // session starts Wine's desktop process (about a tenth of a second, which this step would
    // otherwise wait for); a thread that is already in an apartment keeps it.
    win::ComApartment com(win::ComApartment::Kind::multithreaded);
    if (!com.usable()) return fail(com_error(com.result()).context("build ShellLink from target"));
    auto link = build_link(win::wide(target));
    if (!link) return fail(std::move(link.error()).context("build ShellLink from target"));
    win::ComPtr<IPersistFile> file;
    HRESULT hr = (*link)->QueryInterface(IID_IPersistFile, file.out_void());
    if (SUCCEEDED(hr)) hr = file->Save(win::wide(shortcut).c_str(), TRUE);
    if (FAILED(hr)) return fail(com_error(hr).context("serialize .lnk file"));
    return {};
}

Result<std::string> shortcut_path(const Shortcut& shortcut) {
    switch (shortcut.folder) {
        case ShortcutFolder::start_menu_programs: {
            auto programs = start_menu_programs_dir();
            if (!programs) return fail(std::move(programs.error()));
            return path_join(*programs, shortcut.name);
        }
        case ShortcutFolder::desktop: {
            auto desktop = win::known_folder_path(FOLDERID_Desktop);
            if (!desktop) return fail("Could not resolve %USERPROFILE%\\Desktop");
            return path_join(*desktop, shortcut.name);
        }
    }
    return fail("unknown shortcut folder");
}

Status create_shortcuts(std::string_view install_dir, bool desktop) {
    const std::string target = path_join(install_dir, APP_EXE);
    for (const Shortcut& shortcut : SHORTCUTS) {
        if (shortcut.folder == ShortcutFolder::desktop && !desktop) continue;
        auto link = shortcut_path(shortcut);
        if (!link) return fail(std::move(link.error()));
        if (auto ok = write_shortcut(target, *link); !ok)
            return fail(std::move(ok.error()).context("write " + std::string(shortcut.what) + " at " + *link));
    }
    return {};
}

}  // namespace zelvar
