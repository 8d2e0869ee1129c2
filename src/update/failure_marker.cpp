/*
 * Keeps a small JSON note of a failed update in the roaming application data folder, for the app
 * to report. Writing and deleting both get the location from one function, so they act on the same
 * file, and both do nothing when that folder cannot be found.
 */
#include "update/failure_marker.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/log.h"
#include "core/win_path.h"
#include "win/file_contents.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar {

std::optional<std::string> failure_marker_path() {
    auto roaming = win::known_folder_path(FOLDERID_RoamingAppData);
    if (!roaming) return std::nullopt;
    return path_join(path_join(*roaming, ROAMING_DATA_FOLDER), ".update-failed");
}

std::string failure_marker_json(std::int64_t at, std::string_view message) {
    nlohmann::ordered_json marker;
    // A clock set before 1970 gives a negative time, which is stored as 0.
    marker["at"] = at < 0 ? 0 : at;
    marker["message"] = std::string(message);
    marker["version"] = std::string(SETUP_VERSION);
    // Writes one line with the keys in the order set above. Invalid UTF-8 in the message becomes
    // replacement characters; the default handler would throw instead.
    return marker.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_failure_marker(std::string_view message) {
    auto path = failure_marker_path();
    if (!path) return;
    if (auto folder = path_parent(*path)) (void)win::create_directories(*folder);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string json = failure_marker_json(now, message);
    (void)win::write_whole_file(*path, json);  // the app copes without the note
    write_log_line("[installer] noted the failure for the app to report: " + std::string(message));
}

void delete_failure_marker() {
    // The result is ignored, so having no marker to delete is fine.
    if (auto path = failure_marker_path()) ::DeleteFileW(win::wide(*path).c_str());
}

}  // namespace zelvar
