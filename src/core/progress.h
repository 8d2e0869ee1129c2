// Progress of a long-running job, as sent to the page or written to standard error.
#pragma once
#include <optional>
#include <string>

#include "core/error.h"

namespace zelvar {

struct ProgressEvent {
    std::string stage;
    std::optional<float> progress;  // none: the page shows an indeterminate bar
};

// {"stage":...,"progress":...} with the shortest text that reads back to the same float.
std::string to_json(const ProgressEvent& event);

// Where a window delivers named events to its page.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual Status emit(const std::string& event, const std::string& json_payload) = 0;
};

// Sends "install-progress" to the window, or writes "[installer] <stage>" without one.
void emit_install_progress(EventSink* window, const std::string& stage, std::optional<float> progress);

// The same for the uninstall pipeline's "uninstall-progress" event.
void emit_uninstall_progress(EventSink* window, const std::string& stage, std::optional<float> progress,
                             const std::string& log_prefix);

}  // namespace zelvar
