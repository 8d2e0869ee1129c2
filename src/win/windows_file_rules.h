// Dev builds: Windows' own rules where Wine is more lenient, turned on with
// ZELVAR_WINDOWS_FILE_RULES=1 so that tests meet what users meet. On NTFS a folder that holds
// a running program's image or an open file cannot be renamed or removed, and such a file
// cannot be deleted: the system answers ERROR_ACCESS_DENIED. Wine moves and removes such
// folders freely. Windows' taskkill /T also ends every descendant of the processes it names,
// by parent-process links; Wine's has no /T at all. Release builds compile none of this.
#pragma once
#ifdef ZELVAR_DEV_BUILD
#include <windows.h>

#include <optional>
#include <string>

namespace zelvar::win {

bool windows_file_rules_on();

// With the rules on: ERROR_ACCESS_DENIED when a running process's image, or a file that a test
// helper lists as held open (ZELVAR_HELD_FILES, lines "<pid>|<path>" of helpers still
// running), lies at or under path; none otherwise, and always none with the rules off.
std::optional<DWORD> windows_file_rules_refusal(const std::wstring& path);

// With the rules on and program being taskkill.exe: runs "/F /T /IM <name>" as Windows does
// (the processes of that image name and all their descendants end, this one too if it is
// among them) and gives the exit code (0, or 128 when no such process runs); none otherwise.
std::optional<DWORD> taskkill_as_windows(const std::wstring& program, const std::wstring& command_line);

}  // namespace zelvar::win
#endif
