#include "install/running_processes.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "core/dev_seams.h"
#include "core/win_path.h"
#include "win/handles.h"
#include "win/process_list.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Dev builds: ZELVAR_PROCESSES_UNENDABLE=1 makes every process refuse to end, as a
// process of another user or a protected one would on Windows; Wine ends any process.
bool processes_refuse_to_end() {
#ifdef ZELVAR_DEV_BUILD
    return dev_setting(DevSetting::processes_unendable) == "1";
#else
    return false;
#endif
}

}  // namespace

bool path_is_inside(std::wstring_view path, std::wstring_view folder) {
    return path_text_is_inside(win::narrow(path), win::narrow(folder));
}

std::uint64_t end_processes_under(std::wstring_view install_dir) {
    // A drive root would match every process on the drive.
    auto parent = path_parent(win::narrow(install_dir));
    if (!parent || parent->empty()) return 0;

    const DWORD self = ::GetCurrentProcessId();
    std::uint64_t ended = 0;
    for (const auto& entry : win::list_processes()) {
        if (entry.pid == self) continue;
        win::Handle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.pid));
        if (!process) continue;
        auto image = win::process_image_path(process.get());
        if (!image || !path_is_inside(*image, install_dir)) continue;
        if (processes_refuse_to_end()) continue;
        if (::TerminateProcess(process.get(), 1)) ++ended;
    }
    return ended;
}

}  // namespace zelvar
