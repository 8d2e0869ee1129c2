/*
 * Reads the process table through Toolhelp and follows parent IDs upwards in it. running_ancestors
 * takes one list from list_processes and does its lookups in that copy, so the chain comes from a
 * single snapshot. process_image_path works apart from the snapshot, on a process handle the
 * caller keeps open.
 */
#include "win/process_list.h"

#include <tlhelp32.h>

#include <algorithm>

#include "win/handles.h"

namespace zelvar::win {

static_assert(sizeof(PROCESSENTRY32W) == 568);

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> out;
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set first.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry))
        out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    return out;
}

std::optional<std::wstring> process_image_path(HANDLE process) {
    constexpr DWORD IMAGE_PATH_UNITS = 1024;
    wchar_t image[IMAGE_PATH_UNITS];
    DWORD size = IMAGE_PATH_UNITS;
    // size goes in as the capacity and comes back as the length without the NUL.
    if (!::QueryFullProcessImageNameW(process, 0, image, &size)) return std::nullopt;
    return std::wstring(image, size);
}

std::vector<ProcessEntry> running_ancestors(DWORD pid) {
    const std::vector<ProcessEntry> all = list_processes();
    auto find = [&](DWORD id) { return std::find_if(all.begin(), all.end(), [id](const auto& e) { return e.pid == id; }); };
    std::vector<ProcessEntry> chain;
    auto self = find(pid);
    if (self == all.end()) return chain;
    // A parent ID can be reused by a later process; the walk stops at any repetition.
    for (auto it = find(self->parent_pid); it != all.end() && it->pid != 0 && chain.size() < all.size();
         it = find(it->parent_pid)) {
        // If 40 has parent 30 and 30 has parent 40, the chain is just 30: the walk meets 40 again
        // and stops.
        if (it->pid == pid || std::any_of(chain.begin(), chain.end(), [&](const auto& e) { return e.pid == it->pid; }))
            break;
        chain.push_back(*it);
    }
    return chain;
}

}  // namespace zelvar::win
