/*
 * Answers the page's commands by name. CommandBridge::call looks the name up in the COMMANDS table
 * and hands the row's handler a context with the arguments, the process command line and the event
 * sink. Handlers check the JSON first and throw BadArgument when it does not fit, which call turns
 * into a failure answer; after that they run the install or uninstall pipeline, or work through
 * the shell actions. Whether the process is elevated decides how programs and links are opened.
 */
#include "window/bridge.h"

#include <windows.h>
#include <shlobj.h>

#include "core/constants.h"
#include "core/text.h"
#include "core/win_path.h"
#include "install/install_pipeline.h"
#include "install/location.h"
#include "uninstall/uninstall_pipeline.h"
#include "win/file_contents.h"
#include "win/elevation.h"
#include "win/file_system.h"
#include "win/known_folders.h"
#include "win/module_path.h"
#include "win/process_launch.h"
#include "win/unicode.h"
#include "window/shell_actions.h"

namespace zelvar {
namespace {

using json = nlohmann::json;

// Thrown by the argument readers and caught in CommandBridge::call, so that a handler can read its
// arguments in a straight line without passing failures along. The text goes to the page as it
// stands.
struct BadArgument {
    std::string text;
};

// The argument object's member, which must be an object.
const json& object_argument(std::string_view command, const json& args, const char* name) {
    if (!args.is_object() || !args.contains(name))
        throw BadArgument{"command " + std::string(command) + " is missing its argument `" + name + "`"};
    const json& value = args.at(name);
    if (!value.is_object())
        throw BadArgument{"command " + std::string(command) + ": argument `" + name + "` must be an object"};
    return value;
}

// There is no default: a missing field, null, 1 or "true" is refused, so a choice such as deleting
// the settings is made only by a real boolean. opts must already be known to be an object, which
// object_argument ensures.
bool required_bool(std::string_view command, const json& opts, const char* arg, const char* field) {
    auto it = opts.find(field);
    if (it == opts.end() || !it->is_boolean())
        throw BadArgument{"command " + std::string(command) + ": argument `" + arg + "` needs `" + field + "` (a boolean)"};
    return it->get<bool>();
}

// Text, null or omitted.
std::optional<std::string> optional_text(std::string_view command, const json& opts, const char* arg, const char* field) {
    // Omitted and null mean the same, no value. An empty string is a value and is returned as one.
    auto it = opts.find(field);
    if (it == opts.end() || it->is_null()) return std::nullopt;
    if (!it->is_string())
        throw BadArgument{"command " + std::string(command) + ": argument `" + arg + "` has `" + field +
                          "` that is not text or null"};
    return it->get<std::string>();
}

CommandAnswer from_status(const Status& s) {
    return s ? CommandAnswer::success() : CommandAnswer::failure(s.error().text());
}

CommandAnswer install_path() {
    auto dir = find_install_dir();
    return dir ? CommandAnswer::success(*dir) : CommandAnswer::failure(dir.error().outermost());
}

// The dialog starts from the found install folder, or from the default one when none is found. The
// folder picked is passed through validate_install_dir, and the page gets the path that function
// returns, not the raw choice.
CommandAnswer pick_install_dir() {
    auto start = find_install_dir();
    if (!start) start = default_install_dir();
    if (!start) return CommandAnswer::failure(start.error().outermost());
    // Open in the nearest folder that exists.
    std::string folder = *start;
    // Climbs one parent at a time and stops at a path without a parent, or one that is its own
    // parent; without that check a missing drive would keep the loop going forever.
    while (!win::path_exists(win::wide(folder))) {
        auto parent = path_parent(folder);
        if (!parent || *parent == folder) break;
        folder = *parent;
    }
    auto chosen = shell_actions().pick_folder("Choose where to install Zelvar", folder);
    if (!chosen) return CommandAnswer::failure(chosen.error().text());
    // No folder chosen is not a failure: the page gets success with null.
    if (!*chosen) return CommandAnswer::success(nullptr);
    auto valid = validate_install_dir(**chosen);
    return valid ? CommandAnswer::success(*valid) : CommandAnswer::failure(valid.error().text());
}

// The setup program's working folder (the temporary folder start-up chose), for the shell.
std::wstring working_folder() {
    // The first call gives the size with the terminating null, the second the length without it.
    // For "C:\Temp" that is 8 and then 7, and the text is cut to 7. A result not below the size
    // means the folder no longer fits, and the text becomes empty, as it does when either call
    // fails.
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    DWORD got = size ? ::GetCurrentDirectoryW(size, folder.data()) : 0;
    folder.resize(got < size ? got : 0);
    return folder;
}

// Zelvar runs as the signed-in user: an elevated copy has the desktop shell start it, so
// that it does not inherit administrator rights (and a later unelevated update can end it);
// when the shell cannot, it is not started at all.
Status start_app(const std::string& program) {
    if (win::runs_elevated()) return shell_actions().open_as_signed_in_user(win::wide(program), L"", working_folder());
    auto started = win::start_process(win::wide(program), {}, {.creation_flags = 0});
    if (!started) return fail(std::move(started.error()));
    return {};
}

CommandAnswer launch_app() {
    auto dir = find_install_dir();
    if (!dir) return CommandAnswer::failure(dir.error().outermost());
    const std::string program = path_join(*dir, APP_EXE);
    // Checked before starting, so that a missing program gets its own message instead of a general
    // launch failure.
    if (!win::path_exists(win::wide(program)))
        return CommandAnswer::failure("Zelvar.exe not found at " + quoted_escaped(program));
    Status started = start_app(program);
    if (!started) return CommandAnswer::failure("Failed to launch " + quoted_escaped(program) + ": " + started.error().text());
    return CommandAnswer::success();
}

// Starts this same program again through the "runas" verb, which asks for administrator rights.
// The install folder, when one is found, travels along as --dir; without one the new process is
// started with --no-self-update alone. This process is not ended here.
CommandAnswer relaunch_elevated() {
    auto self = win::own_program_path();
    if (!self) return CommandAnswer::failure(self.error().text());
    std::wstring parameters = L"--no-self-update";
    if (auto dir = find_install_dir()) {
        std::string folder = *dir;
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        // Quoted by the rules the new process splits its command line with: no folder text
        // can add arguments of its own.
        parameters += L" --dir " + win::quote_argument(win::wide(folder), true);
    }
    // The result follows ShellExecute's convention: values above 32 mean success, the others are
    // error codes.
    INT_PTR r = shell_actions().shell_execute(L"runas", win::wide(*self), parameters, SW_SHOWNORMAL);
    if (r <= 32) return CommandAnswer::failure("Setup was not started as administrator.");
    return CommandAnswer::success();
}

// The page sends only a key, never an address: the addresses are constants, and an unknown key
// opens nothing.
CommandAnswer open_link(const std::string& which) {
    std::string_view url;
    if (which == "site") url = SITE_URL;
    else if (which == "discord") url = DISCORD_URL;
    else return CommandAnswer::failure("unknown link");
    // Elevated, the browser is the signed-in user's, started by their shell: this process's
    // shell would read the user's own (HKCU) handlers and run them as administrator.
    if (win::runs_elevated()) {
        if (!shell_actions().open_as_signed_in_user(win::wide(url), L"", L""))
            return CommandAnswer::failure("could not open the browser");
        return CommandAnswer::success();
    }
    INT_PTR r = shell_actions().shell_execute(L"open", win::wide(url), L"", SW_SHOWNORMAL);
    if (r <= 32) return CommandAnswer::failure("could not open the browser");
    return CommandAnswer::success();
}

}  // namespace

// A missing folder or file, broken JSON, a member of another type and a blank name all lead to
// DEFAULT_THEME, so the caller has no failure to handle. " dark " gives "dark".
std::string current_theme() {
    auto roaming = win::known_folder_path(FOLDERID_RoamingAppData);
    if (!roaming) return std::string(DEFAULT_THEME);
    auto bytes = win::read_whole_file(path_join(path_join(*roaming, ROAMING_DATA_FOLDER), "settings.json"));
    if (!bytes) return std::string(DEFAULT_THEME);
    // The false turns exceptions off: broken JSON comes back as a discarded value, which the next
    // line tests.
    auto doc = json::parse(*bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::string(DEFAULT_THEME);
    auto it = doc.find("app_theme");
    if (it == doc.end() || !it->is_string()) return std::string(DEFAULT_THEME);
    std::string theme = trim(it->get_ref<const std::string&>());
    return theme.empty() ? std::string(DEFAULT_THEME) : theme;
}

namespace {

// The page's commands: each name once, with its kind and its handler. A new command is a row
// here (and a line in the README's table); the dispatcher, the page messages and the
// stand-in host all read this table.
struct CommandContext {
    // The name, arguments and command line are borrowed from the running call, so a handler must
    // not keep them after it returns.
    std::string_view name;
    const json& args;
    const CommandLine& cmd;
    EventSink* events;
};
using CommandHandler = CommandAnswer (*)(const CommandContext&);

struct CommandRow {
    std::string_view name;
    CommandInfo info;
    // A plain function pointer, which keeps the table constexpr; a lambda in a row therefore
    // cannot capture anything.
    CommandHandler handler;
};

// The options are read in full before the pipeline starts, so a bad argument leaves the system
// untouched. The folder sent by the page wins; the command line's --dir is used only when the page
// sends none or null.
CommandAnswer run_install(const CommandContext& c) {
    const json& opts = object_argument(c.name, c.args, "opts");
    InstallOpts install;
    install.desktop_shortcut = required_bool(c.name, opts, "opts", "desktopShortcut");
    install.install_dir = optional_text(c.name, opts, "opts", "installDir");
    install.payload_file = optional_text(c.name, opts, "opts", "payloadFile");
    if (!install.install_dir) install.install_dir = c.cmd.dir_argument();
    return from_status(install_pipeline(install, c.events));
}

CommandAnswer run_uninstall(const CommandContext& c) {
    const json& opts = object_argument(c.name, c.args, "opts");
    UninstallOpts uninstall{required_bool(c.name, opts, "opts", "deleteSettings")};
    return from_status(run_uninstall_pipeline(uninstall, c.events));
}

// Unlike the pipeline commands, this one has its argument directly in the argument object, without
// an "opts" object around it.
CommandAnswer open_link_command(const CommandContext& c) {
    if (!c.args.is_object() || !c.args.contains("which"))
        throw BadArgument{"command open_link is missing its argument `which`"};
    if (!c.args.at("which").is_string()) throw BadArgument{"command open_link: argument `which` must be text"};
    return open_link(c.args.at("which").get<std::string>());
}

constexpr CommandInfo SYNC{CommandKind::sync, false};
constexpr CommandInfo ASYNC{CommandKind::async, false};
constexpr CommandInfo PIPELINE{CommandKind::async, true};

// Rows whose lambda ignores its context accept whatever arguments the page sends. The name passed
// to find_command must match exactly, case included.
constexpr CommandRow COMMANDS[] = {
    {"current_mode", SYNC,
     [](const CommandContext&) {
         return CommandAnswer::success(current_install_mode() == InstallMode::uninstall ? "uninstall" : "install");
     }},
    {"current_theme", SYNC, [](const CommandContext&) { return CommandAnswer::success(current_theme()); }},
    {"current_install_path", SYNC, [](const CommandContext&) { return install_path(); }},
    {"pick_install_dir", ASYNC, [](const CommandContext&) { return pick_install_dir(); }},
    {"run_install", PIPELINE, run_install},
    {"run_uninstall", PIPELINE, run_uninstall},
    {"launch_app", ASYNC, [](const CommandContext&) { return launch_app(); }},
    {"relaunch_elevated", SYNC, [](const CommandContext&) { return relaunch_elevated(); }},
    {"open_link", SYNC, open_link_command},
};

// The first match wins, so a second row with the same name would never be reached. The pointer
// stays valid, as the table is static.
const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& row : COMMANDS)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

std::optional<CommandInfo> CommandBridge::info_of(std::string_view name) {
    const CommandRow* row = find_command(name);
    if (!row) return std::nullopt;
    return row->info;
}

// Derived from info_of, so that the two cannot disagree about a name.
std::optional<CommandKind> CommandBridge::kind_of(std::string_view name) {
    auto info = info_of(name);
    if (!info) return std::nullopt;
    return info->kind;
}

CommandAnswer CommandBridge::call(std::string_view name, const json& args) const {
    const CommandRow* row = find_command(name);
    if (!row) return CommandAnswer::failure("command " + std::string(name) + " not found");
    try {
        // The braces build the context in member order: name, args, cmd, events. It lives until
        // the handler has returned.
        return row->handler({name, args, cmd_, events_});
    } catch (const BadArgument& bad) {
        return CommandAnswer::failure(bad.text);
    }
}

}  // namespace zelvar
