/*
 * Scales before centring, so the margins are worked out in physical pixels.
 */
#include "window/window_geometry.h"

#include <algorithm>

namespace zelvar {

int scale_for_dpi(int logical, unsigned dpi) {
    if (dpi == 0) dpi = 96;
    // Adding 48, half of 96, rounds halves up: 5 at 144 DPI is 7.5, and 768 / 96 gives 8.
    return static_cast<int>((static_cast<long long>(logical) * dpi + 48) / 96);
}

PixelRect centred_window_rect(int width, int height, unsigned dpi, const PixelRect& work_area) {
    const int w = scale_for_dpi(width, dpi);
    const int h = scale_for_dpi(height, dpi);
    const int left = work_area.left + std::max(0, (work_area.width() - w) / 2);
    const int top = work_area.top + std::max(0, (work_area.height() - h) / 2);
    return {left, top, left + w, top + h};
}

}  // namespace zelvar
