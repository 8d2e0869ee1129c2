/*
 * Sends each line either to the installed capture or to standard error, not both.
 */
#include "core/log.h"

#include <mutex>
#include <string>

#include "core/stderr_write.h"

namespace zelvar {
namespace {
std::mutex capture_mutex;
LogCapture capture;
}  // namespace

LogCapture set_log_capture(LogCapture next) {
    std::lock_guard lock(capture_mutex);
    std::swap(capture, next);
    return next;
}

void write_log_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    {
        std::lock_guard lock(capture_mutex);
        if (capture) {
            // Runs with the mutex held, so a capture must not log or replace the capture itself.
            capture(line);
            return;
        }
    }
    write_to_stderr(line);
}

}  // namespace zelvar
