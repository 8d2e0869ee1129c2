// The processes of the machine as a Toolhelp snapshot lists them, and where their images lie.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvar::win {

struct ProcessEntry {
    DWORD pid = 0;
    DWORD parent_pid = 0;  // the creator's ID, kept after the creator has exited
    std::wstring exe_name;  // the image's file name, as the snapshot gives it
};

// Every process of one snapshot, in snapshot order; empty when no snapshot can be taken.
std::vector<ProcessEntry> list_processes();

// The Win32 path of an open process's image (QueryFullProcessImageNameW into 1024 units);
// none when it cannot be read or does not fit.
std::optional<std::wstring> process_image_path(HANDLE process);

// The processes that created this one, nearest first, as far as they are still running.
std::vector<ProcessEntry> running_ancestors(DWORD pid);

}  // namespace zelvar::win
