/*
 * Answers with the path last noted under the mutex, and asks the system only while that text is
 * empty.
 */
#include "win/module_path.h"

#include <windows.h>

#include <mutex>
#include <vector>

#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar::win {

namespace {

std::mutex moved_mutex;
std::string moved_to;

}  // namespace

void note_own_image_moved(std::string path) {
    std::lock_guard lock(moved_mutex);
    moved_to = std::move(path);
}

Result<std::string> own_program_path() {
    {
        std::lock_guard lock(moved_mutex);
        if (!moved_to.empty()) return moved_to;
    }
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fail(last_os_error());
        // A truncated path returns n equal to the buffer size, so only a smaller n proves it
        // whole.
        if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
        if (buffer.size() >= 32768) return fail(os_error(ERROR_INSUFFICIENT_BUFFER));
        // Doubles from 260 up to 33280 units, the first size past 32768, before giving up.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zelvar::win
