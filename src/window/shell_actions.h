// What the page's commands ask of the Windows shell: ShellExecuteW, the desktop shell's own
// ShellExecute (for the elevated copy) and the folder picker. Dev-build tests replace them
// (consent prompts and dialogs cannot be answered here, and Wine has no desktop shell window).
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "core/error.h"

namespace zelvar {

class ShellActions {
public:
    virtual ~ShellActions() = default;
    // ShellExecuteW(no owner, verb, file, parameters, no folder, show); its return value.
    virtual INT_PTR shell_execute(const std::wstring& verb, const std::wstring& file, const std::wstring& parameters,
                                  int show) = 0;
    // Opens `file` as the signed-in user, through the desktop shell (win/desktop_shell.h).
    virtual Status open_as_signed_in_user(const std::wstring& file, const std::wstring& parameters,
                                          const std::wstring& folder) = 0;
    // The folder picker opened in start_folder; none when cancelled.
    virtual Result<std::optional<std::string>> pick_folder(const std::string& title, const std::string& start_folder) = 0;
};

ShellActions& shell_actions();

#ifdef ZELVAR_DEV_BUILD
void set_shell_actions_for_tests(ShellActions* actions);  // null restores the real ones
#endif

}  // namespace zelvar
