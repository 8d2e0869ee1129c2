// The command line and the choice of how the program runs.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace zelvar {

enum class InstallMode { install, uninstall };

// The whole argument list, program path in position 0, as UTF-8.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}

    // True when any argument equals the flag exactly.
    bool has_flag(std::string_view flag) const;
    // The argument right after the first one equal to flag; none when absent or last.
    std::optional<std::string> argument_after(std::string_view flag) const;
    // The value of --dir, trimmed of Unicode white space; none when missing or blank.
    std::optional<std::string> dir_argument() const;

    const std::vector<std::string>& args() const { return args_; }

private:
    std::vector<std::string> args_;
};

enum class RunMode { update, silent, window };

struct ModeDecision {
    RunMode run = RunMode::window;
    InstallMode install_mode = InstallMode::install;  // window mode only
    bool self_update = false;                         // window install mode only
    std::optional<std::string> payload;               // update mode only
};

// Which way the program runs; --update wins, then --silent, then --uninstall.
ModeDecision decide_mode(const CommandLine& cmd);

// The process-wide mode cell: the first call sets it, later calls change nothing.
void set_install_mode(InstallMode mode);
// The stored mode; install when never set.
InstallMode current_install_mode();

}  // namespace zelvar
