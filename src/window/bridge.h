// The native end of the page's commands: one table of the nine commands (bridge.cpp) and its dispatcher.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/progress.h"

namespace zelvar {

enum class CommandKind {
    sync,   // answered on the window's thread before anything else
    async,  // run on a worker of the runtime; the window stays live
};

struct CommandInfo {
    CommandKind kind = CommandKind::sync;
    bool pipeline = false;  // an install or uninstall: the window must not close while it runs
};

struct CommandAnswer {
    bool ok = true;
    nlohmann::json value;  // success: the result (null for "no value")
    std::string error;     // failure: one text for the page

    static CommandAnswer success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
    static CommandAnswer failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

inline constexpr std::string_view SITE_URL = "https://zelvar.gg/";
inline constexpr std::string_view DISCORD_URL = "https://discord.gg/zelvar";

class CommandBridge {
public:
    // events: where progress events go (the window); cmd: the process command line (for --dir).
    CommandBridge(const CommandLine& cmd, EventSink* events) : cmd_(cmd), events_(events) {}

    // The command's kind (and whether it is a pipeline); none for a name that is not a command.
    static std::optional<CommandKind> kind_of(std::string_view name);
    static std::optional<CommandInfo> info_of(std::string_view name);

    // Runs a command with its argument object. Unknown names and bad arguments are answered
    // by the bridge itself, naming the command (and the argument); no command code runs.
    CommandAnswer call(std::string_view name, const nlohmann::json& args) const;

private:
    CommandLine cmd_;
    EventSink* events_;
};

// The theme named in the application's settings, trimmed; DEFAULT_THEME otherwise.
std::string current_theme();

}  // namespace zelvar
