/*
 * Picks the folder an install goes into and tests whether the executables there can be
 * overwritten. Without a choice, the registered folder is taken if it is an absolute path, else
 * the default, and the result is narrowed to a folder named Zelvar. A typed choice gets the same
 * narrowing, then checks that end in a real write to the parent. The lock checks keep no state:
 * each poll opens the files afresh, so an answer holds only for that moment.
 */
#include "install/location.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <thread>

#include "core/constants.h"
#include "core/text.h"
#include "core/win_path.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/registry.h"
#include "win/unicode.h"
#include "win/long_path.h"

namespace zelvar {

Result<std::string> default_install_dir() {
    auto local = win::known_folder_path(FOLDERID_LocalAppData);
    if (!local) return fail("Could not resolve %LocalAppData% (FOLDERID_LocalAppData)");
    return path_join(*local, "Zelvar");
}

Result<std::string> find_install_dir() {
    if (auto value = win::read_string_value(HKEY_CURRENT_USER, std::wstring(APP_REGISTRY_KEY), L"")) {
        // A blank or relative value, such as "Apps\Zelvar", falls through to the default instead
        // of failing.
        std::string folder = trim(*value);
        if (!folder.empty() && is_absolute_path(folder)) return folder;
    }
    return default_install_dir();
}

bool is_zelvar_owned_dir(std::string_view dir) {
    // The whole last component is compared: "D:\ZELVAR" is owned, "D:\Zelvar2" is not, and a path
    // that yields no name is not either.
    auto name = path_file_name(dir);
    return name && equals_ignore_ascii_case(*name, "zelvar");
}

std::string zelvar_owned_dir(std::string_view dir) {
    return is_zelvar_owned_dir(dir) ? std::string(dir) : path_join(dir, "Zelvar");
}

Result<std::string> registered_install_target() {
    auto dir = find_install_dir();
    if (!dir) return dir;
    // A registered folder that is not Zelvar's own (a hand edit, another program) is never
    // taken whole: installing there would end, re-permission and swap someone else's folder.
    // Nobody chose it here, so it is not judged like a choice either (there is no picker to
    // answer a message with): the install goes into a Zelvar folder inside it, made if need be.
    return zelvar_owned_dir(*dir);
}

bool has_shell_unsafe_chars(std::string_view path) {
    return path.find_first_of("\"&|<>%\r\n") != std::string_view::npos;
}

Result<std::string> validate_install_dir(std::string_view user_text) {
    std::string folder = trim(user_text);
    if (folder.empty()) return fail("No folder selected.");
    if (!is_absolute_path(folder)) return fail("Choose a full path, for example D:\\Apps.");

    // Done before the parent is taken, so the folder checked and probed below is the one the user
    // typed, or its parent if they typed the Zelvar folder itself.
    folder = zelvar_owned_dir(folder);

    auto parent = path_parent(folder);
    if (!parent) return fail("Choose a folder inside a drive, not the drive root.");
    if (has_shell_unsafe_chars(folder))
        return fail(
            "That path contains one of \" & | < > % or a line break, which Zelvar can't uninstall cleanly "
            "later. Pick a folder without them.");

    // Only the parent has to exist; the Zelvar folder may still be missing.
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!::GetFileAttributesExW(win::long_path(*parent).c_str(), GetFileExInfoStandard, &info))
        return fail("That folder no longer exists. Pick another one.");

    // Existing attributes say nothing about write permission, so a file is really created.
    // CREATE_ALWAYS also copes with a probe left by an earlier run.
    std::wstring probe = win::long_path(path_join(*parent, WRITE_PROBE_NAME));
    win::Handle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return fail("Zelvar can't write to that folder. Pick somewhere in your user folder, or another drive.");
    // Closed first, so that the delete does not meet our own open handle. Its result is ignored: a
    // probe left behind does not make the folder unusable.
    file.reset();
    ::DeleteFileW(probe.c_str());
    return folder;
}

namespace {

// Missing or unreadable counts as free; so does a file that opens for writing.
bool executable_is_free(const std::wstring& given) {
    const std::wstring path = win::extended_length_path(given);
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) return true;
    // OPEN_EXISTING neither creates nor truncates the file. Any refusal counts as in use, a
    // read-only file or missing rights included, not just a running image.
    win::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

}  // namespace

std::vector<std::string> locked_app_files(std::string_view install_dir) {
    std::vector<std::string> locked;
    for (std::string_view name : {APP_EXE, DAEMON_EXE})
        if (!executable_is_free(win::wide(path_join(install_dir, name)))) locked.emplace_back(name);
    return locked;
}

bool wait_until_unlocked(std::string_view install_dir, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        // Checked before the clock, so a wait of 0 seconds still gets one try. With 0.6 seconds
        // the tries come at about 0, 250, 500 and 750 ms, the last one past the deadline.
        if (locked_app_files(install_dir).empty()) return true;
        if (clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

}  // namespace zelvar
