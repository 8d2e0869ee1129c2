#include "core/time_scale.h"

#include <cstdlib>

namespace zelvar {

double scaled_seconds(double seconds) {
#ifdef ZELVAR_DEV_BUILD
    static const double factor = [] {
        const char* text = std::getenv("ZELVAR_TIME_SCALE");
        if (!text) return 1.0;
        char* end = nullptr;
        double f = std::strtod(text, &end);
        return (end != text && f > 0 && f <= 1) ? f : 1.0;
    }();
    return seconds * factor;
#else
    return seconds;
#endif
}

}  // namespace zelvar
