#include "uninstall/uninstall_pipeline.h"

#include <windows.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "core/after_exit.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/lowercase.h"
#include "core/text.h"
#include "core/win_path.h"
#include "install/footprint.h"
#include "install/location.h"
#include "install/own_image_move.h"
#include "install/registration.h"
#include "install/shortcuts.h"
#include "uninstall/cleanup_commands.h"
#include "uninstall/system_tools.h"
#include "win/file_contents.h"
#include "win/file_system.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/registry.h"
#include "win/tree_removal.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

void report(EventSink* window, const char* stage, float progress) {
    emit_uninstall_progress(window, stage, progress, std::string(UNINSTALL_LOG_PREFIX));
}

// The machine's 64-bit Program Files folder, when the registry names an absolute one.
std::optional<std::string> program_files_dir() {
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    auto dir = win::read_string_value(HKEY_LOCAL_MACHINE, key, L"ProgramW6432Dir");
    if (!dir) dir = win::read_string_value(HKEY_LOCAL_MACHINE, key, L"ProgramFilesDir");
    if (!dir || !is_absolute_path(*dir)) return std::nullopt;
    return dir;
}

void remove_scheduled_tasks() {
    for (const auto& task : SCHEDULED_TASKS) run_system_tool("schtasks.exe", {"/delete", "/tn", task, "/f"});
    std::optional<std::string> helper;
    if (auto program_files = program_files_dir()) {
        helper = path_join(*program_files, HOTKEY_HELPER_FOLDER);
        win::remove_tree_no_follow(*helper);
    }
    std::vector<std::string> tasks_left;
    for (const auto& task : SCHEDULED_TASKS)
        if (run_system_tool("schtasks.exe", {"/query", "/tn", task}) == DWORD{0}) tasks_left.push_back(task);
    std::optional<std::string> helper_left;
    if (helper && win::path_exists(win::wide(*helper))) helper_left = helper;
    if (!tasks_left.empty() || helper_left) run_elevated_cleanup(tasks_left, helper_left);
}

// Best effort, like every removal step: what cannot go stays, and the uninstall goes on.
void remove_shortcuts() {
    for (const Shortcut& shortcut : SHORTCUTS)
        if (auto link = shortcut_path(shortcut)) (void)win::delete_file(win::wide(*link));
}

void remove_registry_entries() {
    for (std::wstring_view key : UNINSTALL_REMOVES_KEYS) (void)win::delete_user_tree(std::wstring(key));
    for (const auto& value : UNINSTALL_REMOVES_VALUES)
        (void)win::delete_user_value(std::wstring(value.key), std::wstring(value.name));
}

// "/" as "\", no trailing "\", lower case: how the clips folder and entries are compared.
std::string normalised(std::string_view path) {
    std::string text(path);
    for (auto& c : text)
        if (c == '/') c = '\\';
    while (!text.empty() && text.back() == '\\') text.pop_back();
    return unicode_lowercase(text);
}

// The clips folder named by "output_dir" in settings.json, when it is a non-empty string.
std::optional<std::string> clips_folder(const std::string& settings_dir) {
    auto bytes = win::read_whole_file(path_join(settings_dir, "settings.json"));
    if (!bytes) return std::nullopt;
    auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto it = doc.find("output_dir");
    if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

bool holds_clips(const std::string& entry_path, const std::string& clips) {
    return path_text_is_at_or_under(clips, entry_path);
}

// Removes every entry but the running uninstaller and those that hold the clips folder.
// Returns whether anything was kept for the clips' sake.
bool remove_files(const std::string& install_dir, const std::optional<std::string>& clips) {
    if (!is_zelvar_owned_dir(install_dir)) {
        // The registered folder can name any folder (a hand edit, another program): emptying
        // it could take the user's own files with it.
        write_log_line(std::string(UNINSTALL_LOG_PREFIX) + "refusing to remove files: " + quoted_escaped(install_dir) +
                       " is not a Zelvar-owned directory");
        return false;
    }
    // Clips saved straight into the install folder cannot be told from its files: keep it all.
    if (clips && normalised(*clips) == normalised(install_dir)) return true;
    auto listing = win::list_directory(win::wide(install_dir));
    if (!listing) return false;
    bool kept_clips = false;
    for (const auto& e : listing->entries) {
        if (equals_ignore_ascii_case(win::narrow(e.name), UNINSTALLER_EXE)) continue;  // the running uninstaller
        if (clips && holds_clips(path_join(install_dir, win::narrow(e.name)), *clips)) {
            kept_clips = true;
            continue;
        }
        win::remove_entry(install_dir, e);
    }
    return kept_clips;
}

std::optional<std::string> settings_dir() {
    auto roaming = win::known_folder_path(FOLDERID_RoamingAppData);
    if (!roaming) return std::nullopt;
    return path_join(*roaming, ROAMING_DATA_FOLDER);
}

void delete_settings_folders(const std::optional<std::string>& clips) {
    if (auto roaming = win::known_folder_path(FOLDERID_RoamingAppData))
        win::remove_tree_no_follow(path_join(*roaming, "zz.zelvar.desktop"));
    if (auto local = win::known_folder_path(FOLDERID_LocalAppData))
        win::remove_tree_no_follow(path_join(*local, "zz.zelvar.desktop"));
    const auto settings = settings_dir();
    if (!settings) return;

    auto listing = win::list_directory(win::wide(*settings));
    if (!listing) return;
    bool kept_any = false;
    for (const auto& e : listing->entries) {
        if (clips && holds_clips(path_join(*settings, win::narrow(e.name)), *clips)) {
            kept_any = true;
            continue;
        }
        win::remove_entry(*settings, e);
    }
    if (!kept_any) (void)win::remove_directory(win::wide(*settings));
}

}  // namespace

void delete_settings_folders() {
    const auto settings = settings_dir();
    delete_settings_folders(settings ? clips_folder(*settings) : std::nullopt);
}

Status run_uninstall_pipeline(const UninstallOpts& opts, EventSink* window) {
    auto install_dir = find_install_dir();
    if (!install_dir) return fail(std::move(install_dir.error()));
    // The uninstaller runs from the folder it removes; out of it, nothing holds the folder.
    if (auto own_image = OwnImageMove::out_of(*install_dir)) own_image->keep();
    // Read before the settings go: the clips folder is kept wherever it lies.
    const auto settings = settings_dir();
    const auto clips = settings ? clips_folder(*settings) : std::nullopt;

    report(window, "Closing Zelvar", 0.05f);
    run_system_tool("taskkill.exe", {"/F", "/T", "/IM", std::string(APP_EXE)});

    report(window, "Removing scheduled tasks", 0.2f);
    remove_scheduled_tasks();

    report(window, "Removing shortcuts", 0.4f);
    remove_shortcuts();

    report(window, "Removing registry entries", 0.6f);
    remove_registry_entries();

    if (opts.delete_settings) {
        report(window, "Deleting settings", 0.75f);
        delete_settings_folders(clips);
    }

    report(window, "Removing files", 0.9f);
    const bool kept_clips = remove_files(*install_dir, clips);

    report(window, "Finalizing", 1.0f);
    // The setup window's own web-view data, which the web view holds until the window closes.
    if (auto local = win::known_folder_path(FOLDERID_LocalAppData))
        remove_after_exit(path_join(*local, SETUP_WEB_DATA_FOLDER));
    // The interpreter's rmdir would take the kept clips with the folder.
    if (kept_clips)
        write_log_line(std::string(UNINSTALL_LOG_PREFIX) + "keeping " + quoted_escaped(*install_dir) +
                       ": it holds the clips folder");
    else
        schedule_self_delete(*install_dir);
    return {};
}

}  // namespace zelvar
