// Another program holding folders open, as an Explorer window, a shell or a virus
// scanner does: the end-to-end tests start it beside the setup program.
//   folder_holder.exe <ready file> <seconds> --handle <folder>
//   folder_holder.exe <ready file> <seconds> --cwd <folder>
//   folder_holder.exe <ready file> <seconds> --handles-under <parent> <name prefix>
//   folder_holder.exe <ready file> <seconds> --file <file>
// --handle keeps a handle to the folder without delete sharing; --cwd makes it the
// current folder; --handles-under holds every folder in parent whose name begins with
// the prefix; --file keeps the file open as a virus scanner does (all sharing allowed) and
// says so in the list that ZELVAR_HELD_FILES names, so that Windows' file rules in a dev
// build treat its folders as held (Wine itself never does). Once everything is held it creates the ready file, then lets go after the
// given seconds by exiting. Exit code 2 when a folder cannot be held (or none matches).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "win/file_system.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace {

zelvar::win::Handle open_without_delete_sharing(const std::wstring& dir) {
    return zelvar::win::Handle(::CreateFileW(dir.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Appends "<pid>|<path>" to the list of held files, when there is one.
bool say_held(const std::wstring& path) {
    wchar_t list[1024];
    DWORD n = ::GetEnvironmentVariableW(L"ZELVAR_HELD_FILES", list, 1024);
    if (n == 0 || n >= 1024) return true;
    zelvar::win::Handle file(::CreateFileW(list, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_ALWAYS, 0, nullptr));
    if (!file) return false;
    const std::string text = std::to_string(::GetCurrentProcessId()) + "|" + zelvar::win::narrow(path) + "\n";
    DWORD written = 0;
    return ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

}  // namespace

int main() {
    using namespace zelvar;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    win::LocalMemory argv_owner(argv);
    if (argc < 5) return 2;
    const std::wstring ready = argv[1];
    const DWORD hold_ms = static_cast<DWORD>(std::stod(argv[2]) * 1000);
    const std::wstring how = argv[3];

    std::vector<win::Handle> held;
    if (how == L"--handle") {
        held.push_back(open_without_delete_sharing(argv[4]));
    } else if (how == L"--cwd") {
        if (!::SetCurrentDirectoryW(argv[4])) return 2;
    } else if (how == L"--handles-under" && argc == 6) {
        const std::wstring parent = argv[4], prefix = argv[5];
        auto listing = win::list_directory(parent);
        if (!listing) return 2;
        for (const auto& e : listing->entries)
            if (e.is_real_directory() && e.name.starts_with(prefix))
                held.push_back(open_without_delete_sharing(parent + L"\\" + e.name));
        if (held.empty()) return 2;
    } else if (how == L"--file") {
        held.emplace_back(::CreateFileW(argv[4], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
        if (!held.back() || !say_held(argv[4])) return 2;
    } else {
        return 2;
    }
    for (const auto& h : held)
        if (!h) return 2;
    win::Handle marker(::CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!marker) return 2;
    marker.reset();
    ::Sleep(hold_ms);
    return 0;
}
