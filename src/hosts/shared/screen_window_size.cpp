/*
 * Works out the window in physical pixels, where the scale must be whole, then converts the result
 * back to window units.
 */
#include "hosts/shared/screen_window_size.h"

#include <algorithm>
#include <cmath>

ScreenWindow WindowForScreen(int usable_w, int usable_h, double pixels_per_unit,
                             PixelAspect aspect) {
    // Negated comparison, so NaN also falls back to 1 and the division below stays valid.
    if (!(pixels_per_unit > 0) || !std::isfinite(pixels_per_unit)) pixels_per_unit = 1;
    PictureRect unit = DefaultWindowSize(1, aspect);
    ScreenWindow window;
    if (usable_w > 0 && usable_h > 0) {
        double room_w = usable_w * pixels_per_unit * 0.75;
        double room_h = usable_h * pixels_per_unit * 0.75;
        // 1920x1080 at 4:3: min(1440 / 320, 810 / 240) = 3.375, cut to 3; a tiny desktop still
        // gets 1.
        int n = static_cast<int>(std::min(room_w / unit.w, room_h / unit.h));
        window.scale = std::max(1, n);
    }
    window.size =
        PictureRect{0, 0, static_cast<int>(std::lround(unit.w * window.scale / pixels_per_unit)),
                    static_cast<int>(std::lround(unit.h * window.scale / pixels_per_unit))};
    return window;
}
