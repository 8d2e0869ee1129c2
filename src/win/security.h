// Folders that only their user, LocalSystem and the Administrators can use, or only
// LocalSystem and the Administrators; the accounts of tokens.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.h"
#include "win/handles.h"

namespace zelvar::win {

// The current process's user as an SID string ("S-1-5-21-...").
Result<std::string> current_user_sid();

// A token's user as an SID string; the failures name whose token it is ("this process's").
Result<std::string> token_user_sid(HANDLE token, std::string_view whose);

// "O:<sid>D:PAI(A;OICI;FA;;;<sid>)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)": owned by the user,
// protected from inheritance, full access for the user, LocalSystem and Administrators,
// inherited by files and sub-folders.
std::string private_folder_sddl(std::string_view user_sid);

// The security descriptor for private_folder_sddl of the current user, freed with LocalFree.
Result<LocalMemory> private_folder_descriptor();

// Creates this one folder (not its parents) with the private descriptor.
Status create_private_folder(const std::wstring& path);

// "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)": owned by the Administrators, protected from
// inheritance, full access for LocalSystem and the Administrators alone, inherited by files
// and sub-folders. The owner is the group, not the user: an owner may always rewrite the
// access list, and the user's unelevated programs run as that user.
std::string admin_only_folder_sddl();

// The security descriptor of an SDDL text, freed with LocalFree.
// Error: "could not build the permissions '<sddl>': <system error>".
Result<LocalMemory> descriptor_from_sddl(const std::string& sddl);

// Creates this one folder (not its parents) with the descriptor.
// Error: "could not create <path>: <system error>".
Status create_folder_with(const std::wstring& path, const LocalMemory& descriptor);

}  // namespace zelvar::win
