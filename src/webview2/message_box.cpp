/*
 * Shows a message box and waits for the user, while dev builds can write the call to a log file
 * instead.
 */
#include "webview2/message_box.h"

#include <windows.h>

#include "win/unicode.h"

#ifdef ZELVAR_DEV_BUILD
#include <nlohmann/json.hpp>

#include "core/dev_seams.h"
#include "win/handles.h"
#endif

namespace zelvar {
namespace {

#ifdef ZELVAR_DEV_BUILD
// True when the box was recorded for a test instead of shown.
bool record_for_test(std::string_view caption, std::string_view text, unsigned style) {
    const auto setting = dev_setting(DevSetting::message_box_log);
    if (!setting) return false;
    const std::wstring path = win::wide(*setting);
    // A path this long is not used, and the real box appears.
    if (path.size() > MAX_PATH) return false;
    // The dump escapes line breaks within the text, so one box stays one line.
    std::string line = nlohmann::json{{"caption", caption}, {"text", text}, {"style", style}}.dump() + "\n";
    // Append access puts each write at the end of the file, after earlier boxes.
    win::Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    // True even when the file could not be opened, so that a test never hangs on a box nobody
    // closes.
    return true;
}
#endif

}  // namespace

void show_message_box(std::string_view caption, std::string_view text, unsigned style) {
#ifdef ZELVAR_DEV_BUILD
    if (record_for_test(caption, text, style)) return;
#endif
    ::MessageBoxW(nullptr, win::wide(text).c_str(), win::wide(caption).c_str(), style);
}

}  // namespace zelvar
