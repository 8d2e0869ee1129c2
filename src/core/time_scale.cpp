/*
 * Returns a length in seconds unchanged or, in dev builds, multiplied by a factor read once at the
 * first call; a missing or out-of-range setting counts as 1.
 */
#include "core/time_scale.h"

#include <cstdlib>

#include "core/dev_seams.h"

namespace zelvar {

double scaled_seconds(double seconds) {
#ifdef ZELVAR_DEV_BUILD
    static const double factor = [] {
        const auto text = dev_setting(DevSetting::time_scale);
        if (!text) return 1.0;
        char* end = nullptr;
        double f = std::strtod(text->c_str(), &end);
        return (end != text->c_str() && f > 0 && f <= 1) ? f : 1.0;
    }();
    return seconds * factor;
#else
    return seconds;
#endif
}

}  // namespace zelvar
