// A folder that only its user, LocalSystem and the Administrators can use.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.h"
#include "win/handles.h"

namespace zelvar::win {

// The current process's user as an SID string ("S-1-5-21-...").
Result<std::string> current_user_sid();

// "O:<sid>D:PAI(A;OICI;FA;;;<sid>)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)": owned by the user,
// protected from inheritance, full access for the user, LocalSystem and Administrators,
// inherited by files and sub-folders.
std::string private_folder_sddl(std::string_view user_sid);

// The security descriptor for private_folder_sddl of the current user, freed with LocalFree.
Result<LocalMemory> private_folder_descriptor();

// Creates this one folder (not its parents) with the private descriptor.
Status create_private_folder(const std::wstring& path);

}  // namespace zelvar::win
