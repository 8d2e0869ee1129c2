/*
 * Reports a job's stage to the window as a JSON event or, without a window, to the log. The two
 * public functions share one path and differ in event name and log prefix. A failed send is logged
 * and not returned, so the job gets no error from it.
 */
#include "core/progress.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/float_text.h"
#include "core/log.h"

namespace zelvar {

std::string to_json(const ProgressEvent& event) {
    std::string out = "{\"stage\":";
    // dump quotes and escapes the text; with the replace handler, invalid UTF-8 becomes U+FFFD
    // instead of an exception.
    out += nlohmann::json(event.stage).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ",\"progress\":";
    // JSON has no NaN or infinity, so these become null, like a missing value.
    if (event.progress && std::isfinite(*event.progress))
        out += shortest_float_text(*event.progress);
    else
        out += "null";
    out += '}';
    return out;
}

namespace {

void emit_progress(EventSink* window, const char* event_name, const std::string& stage,
                   std::optional<float> progress, const std::string& log_prefix) {
    if (!window) {
        write_log_line(log_prefix + stage);
        return;
    }
    auto sent = window->emit(event_name, to_json(ProgressEvent{stage, progress}));
    if (!sent) write_log_line(std::string(event_name) + " emit failed: " + sent.error().text());
}

}  // namespace

void emit_install_progress(EventSink* window, const std::string& stage, std::optional<float> progress) {
    emit_progress(window, "install-progress", stage, progress, "[installer] ");
}

void emit_uninstall_progress(EventSink* window, const std::string& stage, std::optional<float> progress,
                             const std::string& log_prefix) {
    emit_progress(window, "uninstall-progress", stage, progress, log_prefix);
}

}  // namespace zelvar
