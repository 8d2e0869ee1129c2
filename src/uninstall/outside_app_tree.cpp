/*
 * Keeps the uninstall from ending itself when it kills the application's process tree. With
 * APP_EXE among the ancestors, the first process starts its own program again with the same
 * arguments and returns true. The copy runs the same check, finds its creator bearing its own exe
 * name, waits for it and returns false, which ends the chain. A handover that cannot be started
 * also returns false, meaning carry on in this process.
 */
#include "uninstall/outside_app_tree.h"

#include <windows.h>

#include <algorithm>

#include "core/constants.h"
#include "core/log.h"
#include "core/text.h"
#include "uninstall/uninstall_pipeline.h"
#include "win/handles.h"
#include "win/module_path.h"
#include "win/process_launch.h"
#include "win/process_list.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

constexpr DWORD PREDECESSOR_EXIT_WAIT_MS = 10'000;

bool is_app(const win::ProcessEntry& e) { return equals_ignore_ascii_case(win::narrow(e.exe_name), APP_EXE); }

bool descends_from_app(const std::vector<win::ProcessEntry>& ancestors) {
    return std::any_of(ancestors.begin(), ancestors.end(), is_app);
}

// Empty when this process is not in the list, which then matches no named ancestor.
std::wstring own_exe_name() {
    const DWORD self = ::GetCurrentProcessId();
    for (const auto& e : win::list_processes())
        if (e.pid == self) return e.exe_name;
    return {};
}

}  // namespace

bool hand_over_outside_app_tree(const CommandLine& cmd) {
    auto ancestors = win::running_ancestors(::GetCurrentProcessId());
    if (!descends_from_app(ancestors)) return false;

    // Created by a predecessor that handed over: once it has gone, this process descends from
    // nobody. It never hands over again, whatever the wait brings.
    if (!ancestors.empty() && !is_app(ancestors.front()) &&
        equals_ignore_ascii_case(win::narrow(ancestors.front().exe_name), win::narrow(own_exe_name()))) {
        // SYNCHRONIZE is the one right a wait needs. A null handle, as when the predecessor has
        // already gone, skips the wait.
        win::Handle predecessor(::OpenProcess(SYNCHRONIZE, FALSE, ancestors.front().pid));
        if (predecessor) ::WaitForSingleObject(predecessor.get(), PREDECESSOR_EXIT_WAIT_MS);
        return false;
    }

    auto program = win::own_program_path();
    if (!program) return false;
    std::vector<std::wstring> args;
    // Index 0 is left out because start_process takes the program separately.
    for (std::size_t i = 1; i < cmd.args().size(); ++i) args.push_back(win::wide(cmd.args()[i]));
    auto started = win::start_process(win::wide(*program), args, {.creation_flags = 0});
    if (!started) {
        write_log_line(std::string(UNINSTALL_LOG_PREFIX) + "could not continue outside Zelvar's processes: " +
                       started.error().text());
        return false;
    }
    return true;
}

}  // namespace zelvar
