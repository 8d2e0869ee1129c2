// Folders of ours that cannot go while this process runs (the folder its own image was moved
// into, the setup window's web-view data): noted here, and handed to a hidden interpreter
// that removes them once the process has exited.
#pragma once
#include <string>
#include <vector>

namespace zelvar {

// Notes the folder (an absolute path) once; safe from any thread.
void remove_after_exit(std::string folder);

// The folders noted so far, in the order they were noted.
std::vector<std::string> folders_to_remove_after_exit();

}  // namespace zelvar
