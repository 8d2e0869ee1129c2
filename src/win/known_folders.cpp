/*
 * Asks Windows for folder paths and turns a failure into an empty optional, with UTF-8 text for
 * known folders and UTF-16 for the temporary one.
 */
#include "win/known_folders.h"

#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar::win {

std::optional<std::string> known_folder_path(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
    CoTaskString owner(raw);  // freed also when the call failed
    if (FAILED(hr) || !raw) return std::nullopt;
    return narrow_strict(std::wstring_view(raw, ::lstrlenW(raw)));
}

std::optional<std::wstring> temp_folder() {
    using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Looked up at run time, so the program still loads where kernel32 lacks GetTempPath2W.
    auto get_path = reinterpret_cast<GetTempPath2Fn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    if (!get_path) get_path = ::GetTempPathW;
    wchar_t buf[MAX_PATH + 1];
    DWORD n = get_path(MAX_PATH + 1, buf);
    // A result past 260 is the size needed, not a length.
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    return std::wstring(buf, n);
}

}  // namespace zelvar::win
