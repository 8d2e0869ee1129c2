// Long waits and time limits. Dev builds let tests shrink them with ZELVAR_TIME_SCALE
// (a factor between 0 and 1); release builds always use the real length.
#pragma once
#include <chrono>

namespace zelvar {

double scaled_seconds(double seconds);

inline std::chrono::steady_clock::duration scaled_duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(scaled_seconds(seconds)));
}

}  // namespace zelvar
