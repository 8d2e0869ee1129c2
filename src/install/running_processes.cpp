#include "install/running_processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "core/dev_seams.h"
#include "core/lowercase.h"
#include "core/win_path.h"
#include "win/handles.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

std::string comparable(std::wstring_view path) {
    std::string text = win::narrow(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return unicode_lowercase(text);
}

constexpr DWORD IMAGE_PATH_UNITS = 1024;

// Dev builds: ZELVAR_PROCESSES_UNENDABLE=1 makes every process refuse to end, as a
// process of another user or a protected one would on Windows; Wine ends any process.
bool processes_refuse_to_end() {
#ifdef ZELVAR_DEV_BUILD
    return dev_setting(DevSetting::processes_unendable) == "1";
#else
    return false;
#endif
}
static_assert(sizeof(PROCESSENTRY32W) == 568);

}  // namespace

bool path_is_inside(std::wstring_view path, std::wstring_view folder) {
    std::string p = comparable(path);
    std::string f = comparable(folder);
    while (!f.empty() && f.back() == '\\') f.pop_back();
    if (f.empty()) return false;
    return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '\\';
}

std::uint64_t end_processes_under(std::wstring_view install_dir) {
    // A drive root would match every process on the drive.
    auto parent = path_parent(win::narrow(install_dir));
    if (!parent || parent->empty()) return 0;

    win::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;

    const DWORD self = ::GetCurrentProcessId();
    std::uint64_t ended = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self) continue;
        win::Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                          entry.th32ProcessID));
        if (!process) continue;
        wchar_t image[IMAGE_PATH_UNITS];
        DWORD size = IMAGE_PATH_UNITS;
        if (!::QueryFullProcessImageNameW(process.get(), 0, image, &size)) continue;
        if (!path_is_inside(std::wstring_view(image, size), install_dir)) continue;
        if (processes_refuse_to_end()) continue;
        if (::TerminateProcess(process.get(), 1)) ++ended;
    }
    return ended;
}

}  // namespace zelvar
