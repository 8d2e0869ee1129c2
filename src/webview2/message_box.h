// The one message box the setup program shows the user.
#pragma once
#include <string_view>

namespace zelvar {

// MessageBoxW without an owner window; returns when the user has closed it.
// Dev builds: when ZELVAR_MESSAGE_BOX_LOG names a file, the box is not shown but
// appended to that file as one JSON line {"caption", "text", "style"}, so tests
// see exactly what the user would have seen.
void show_message_box(std::string_view caption, std::string_view text, unsigned style);

}  // namespace zelvar
