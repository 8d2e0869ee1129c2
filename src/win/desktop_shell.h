// Starting a program or opening a link as the signed-in user, through the desktop shell
// (Explorer) rather than from this process: what the shell starts runs with the shell's
// token, so an elevated setup program does not hand its administrator rights on.
#pragma once
#include <string>

#include "core/error.h"

namespace zelvar::win {

// Asks the desktop shell's own window (its folder view's IShellDispatch2) to ShellExecute
// `file` with the verb "open", the parameters and the working folder (either may be empty),
// shown normally. Fails when there is no desktop shell window to ask (as under Wine) or the
// shell refuses; nothing is then started.
Status open_through_desktop_shell(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder);

}  // namespace zelvar::win
