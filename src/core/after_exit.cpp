/*
 * Keeps a process-wide list of folder paths behind one mutex; paths are compared exactly, and
 * readers get a copy that later additions leave unchanged.
 */
#include "core/after_exit.h"

#include <algorithm>
#include <mutex>

namespace zelvar {
namespace {

std::mutex mutex;
std::vector<std::string> folders;

}  // namespace

void remove_after_exit(std::string folder) {
    std::lock_guard lock(mutex);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
}

std::vector<std::string> folders_to_remove_after_exit() {
    std::lock_guard lock(mutex);
    return folders;
}

}  // namespace zelvar
