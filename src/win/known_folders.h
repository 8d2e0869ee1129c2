// Folders that only Windows can name.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace zelvar::win {

// SHGetKnownFolderPath(id, 0, no token); none when the call fails or the text is not valid UTF-16.
std::optional<std::string> known_folder_path(REFKNOWNFOLDERID id);

// The user's temporary folder (GetTempPath2W where the system has it, else GetTempPathW).
std::optional<std::wstring> temp_folder();

}  // namespace zelvar::win
