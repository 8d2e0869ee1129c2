/*
 * Finds the desktop user's SID by going from the shell's window to its process and on to that
 * process's token, and lists profile folders from the machine's registry. The two lookups share no
 * state. Both answer with less instead of reporting an error: a broken step on the way to the
 * token gives nullopt, and a profile list that cannot be opened gives an empty vector.
 */
#include "win/accounts.h"

#include <windows.h>

#include "core/dev_seams.h"
#include "win/handles.h"
#include "win/registry.h"
#include "win/security.h"
#include "win/unicode.h"

namespace zelvar::win {
namespace {

constexpr wchar_t PROFILE_LIST[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

std::optional<std::string> shell_process_user() {
    HWND shell = ::GetShellWindow();
    if (!shell) return std::nullopt;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(shell, &pid);
    // The window can close between the two calls; pid then keeps its initial 0.
    if (pid == 0) return std::nullopt;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return std::nullopt;
    Handle token(raw);
    auto sid = token_user_sid(token.get(), "the desktop shell's");
    if (!sid) return std::nullopt;
    return *sid;
}

std::optional<std::string> expanded(const std::string& text) {
    const std::wstring source = wide(text);
    DWORD size = ::ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring out(size, L'\0');
    DWORD written = ::ExpandEnvironmentStringsW(source.c_str(), out.data(), size);
    // The first call only measured, so a variable that has grown since makes written exceed size;
    // the text is then incomplete and is dropped.
    if (written == 0 || written > size) return std::nullopt;
    // The count includes the terminator: for C:\Users, 8 characters long, written is 9 and the
    // text is cut to 8.
    out.resize(written - 1);
    return narrow(out);
}

}  // namespace

std::optional<std::string> shell_account_sid() {
#ifdef ZELVAR_DEV_BUILD
    if (auto chosen = dev_setting(DevSetting::shell_account)) {
        if (*chosen == "none") return std::nullopt;
        return *chosen;
    }
#endif
    return shell_process_user();
}

std::vector<AccountProfile> account_profiles() {
    std::vector<AccountProfile> profiles;
    RegKey list;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, PROFILE_LIST, 0, KEY_READ, list.out()) != ERROR_SUCCESS) return profiles;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // RegEnumKeyExW takes the capacity in length and returns the name's length there, so it is
        // set anew for each entry.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS listed = ::RegEnumKeyExW(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (listed == ERROR_NO_MORE_ITEMS) break;
        if (listed != ERROR_SUCCESS) continue;
        const std::wstring sid(name, length);
        auto folder = read_string_value(HKEY_LOCAL_MACHINE, std::wstring(PROFILE_LIST) + L"\\" + sid, L"ProfileImagePath");
        if (!folder) continue;
        auto full = expanded(*folder);
        if (!full || full->empty()) continue;
        profiles.push_back({narrow(sid), std::move(*full)});
    }
    return profiles;
}

}  // namespace zelvar::win
