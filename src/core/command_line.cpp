/*
 * Looks up flags and their values in the argument list, turns the flags into a mode decision, and
 * holds the install mode for the whole process. Deciding does not store anything: the caller has
 * to pass the decision's install mode to the setter before other code reads it.
 */
#include "core/command_line.h"

#include <atomic>

#include "core/text.h"

namespace zelvar {

bool CommandLine::has_flag(std::string_view flag) const {
    for (const auto& a : args_)
        if (a == flag) return true;
    return false;
}

std::optional<std::string> CommandLine::argument_after(std::string_view flag) const {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (args_[i] != flag) continue;
        if (i + 1 < args_.size()) return args_[i + 1];
        // The first match settles the answer: when it is the last argument, there is no value.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> CommandLine::dir_argument() const {
    auto value = argument_after("--dir");
    if (!value) return std::nullopt;
    std::string trimmed = trim(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

ModeDecision decide_mode(const CommandLine& cmd) {
    ModeDecision d;
    if (cmd.has_flag("--update")) {
        d.run = RunMode::update;
        d.payload = cmd.argument_after("--payload");
        return d;
    }
    if (cmd.has_flag("--silent")) {
        d.run = RunMode::silent;
        return d;
    }
    d.run = RunMode::window;
    if (cmd.has_flag("--uninstall")) {
        d.install_mode = InstallMode::uninstall;
        return d;
    }
    d.install_mode = InstallMode::install;
    // Reached only for a window install, so self_update stays false in all other modes.
    d.self_update = !cmd.has_flag("--no-self-update");
    return d;
}

namespace {
// 0: never set, 1: install, 2: uninstall.
std::atomic<int> mode_cell{0};
}  // namespace

void set_install_mode(InstallMode mode) {
    int expected = 0;
    // The exchange succeeds only while the cell is still 0, so when several threads call at once
    // exactly one mode is kept.
    mode_cell.compare_exchange_strong(expected, mode == InstallMode::install ? 1 : 2);
}

InstallMode current_install_mode() {
    // Both 0 and 1 read as install, which gives the default before the first set.
    return mode_cell.load() == 2 ? InstallMode::uninstall : InstallMode::install;
}

}  // namespace zelvar
