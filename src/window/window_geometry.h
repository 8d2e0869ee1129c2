// Where the setup window goes: its logical size scaled by the monitor's DPI, centred.
#pragma once

namespace zelvar {

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// A length in logical pixels (96 per inch) at `dpi`, rounded to the nearest physical pixel.
int scale_for_dpi(int logical, unsigned dpi);

// The window of logical size width x height at `dpi`, centred in `work_area` (physical
// pixels). A window larger than the area keeps its size and is aligned to the area's top left.
PixelRect centred_window_rect(int width, int height, unsigned dpi, const PixelRect& work_area);

}  // namespace zelvar
