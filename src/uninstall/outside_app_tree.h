// The uninstall ends the application with taskkill /T, which also ends every process the
// application started. An uninstaller started from the application (its tray menu) is one of
// them, and would end itself on "Closing Zelvar". Such an uninstaller hands over to a copy of
// itself outside that tree: a process whose creator has exited descends from nobody.
#pragma once
#include "core/command_line.h"

namespace zelvar {

// True when this process descends from a running Zelvar.exe and has started its successor
// (the same program with the same arguments): it should exit now. The successor, which finds
// its creator to be such a predecessor, waits for it to exit and then goes on itself.
bool hand_over_outside_app_tree(const CommandLine& cmd);

}  // namespace zelvar
