// Diagnostics: single lines on standard error. A failed write is ignored.
#pragma once
#include <functional>
#include <string_view>

namespace zelvar {

// Writes text plus a line break in one write to standard error.
void write_log_line(std::string_view text);

// Tests capture the lines instead; returns the previous capture (empty: standard error).
using LogCapture = std::function<void(std::string_view line)>;
LogCapture set_log_capture(LogCapture capture);

}  // namespace zelvar
