// The program's entry: picks the way it runs and hands over to it.
#pragma once
#include "core/command_line.h"

namespace zelvar {

// Runs the whole program for this command line and returns the process exit code.
int run_setup(const CommandLine& cmd);

// The process command line as UTF-8 arguments, program path first.
CommandLine process_command_line();

}  // namespace zelvar
