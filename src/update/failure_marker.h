// The note an update leaves for the application when it failed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

// %APPDATA%\zelvar\.update-failed; none when the folder cannot be resolved.
std::optional<std::string> failure_marker_path();
// {"at":<seconds>,"message":...,"version":"0.7.55"}, compact, in this key order.
std::string failure_marker_json(std::int64_t at, std::string_view message);
// Writes the marker (failures ignored) and the "noted the failure" line.
void write_failure_marker(std::string_view message);
// Removes the marker after a successful update (failure ignored).
void delete_failure_marker();

}  // namespace zelvar
