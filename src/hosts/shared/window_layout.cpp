// The picture's rectangle in the window, as plain integer arithmetic.
#include "hosts/shared/window_layout.h"

#include <algorithm>

namespace {

constexpr int FrameW = 320;
constexpr int FrameH = 200;

// The picture's shape in whole units: 320x240 at 4:3, 320x200 with square pixels.
int ShapeHeight(PixelAspect aspect) {
    return aspect == PixelAspect::FourThree ? 240 : 200;
}

PictureRect Centred(int window_w, int window_h, int w, int h) {
    return PictureRect{(window_w - w) / 2, (window_h - h) / 2, w, h};
}

}  // namespace

PictureLayout ComputePictureLayout(int window_w, int window_h, PixelAspect aspect,
                                   bool integer_scaling) {
    PictureLayout layout;
    if (integer_scaling && aspect == PixelAspect::Square) {
        int k = 1;
        while (FrameW * (k + 1) <= window_w && FrameH * (k + 1) <= window_h) ++k;
        layout.factor_x = layout.factor_y = k;
        layout.dest = Centred(window_w, window_h, FrameW * k, FrameH * k);
        return layout;
    }
    if (integer_scaling) {
        // 4:3 keeps its shape: whole factors vertically; horizontally the width of that height
        // at 4:3, a whole factor where it is one (6 rows to 5 columns), else the sharp scaling.
        auto width_of = [](int fy) { return (FrameH * fy * 4 + 1) / 3; };
        int fy = 1;
        while (FrameH * (fy + 1) <= window_h && width_of(fy + 1) <= window_w) ++fy;
        int w = width_of(fy);
        layout.factor_y = fy;
        layout.factor_x = std::max(1, w / FrameW);
        layout.dest = Centred(window_w, window_h, w, FrameH * fy);
        return layout;
    }
    int shape_h = ShapeHeight(aspect);
    int w = window_w;
    int h = window_h;
    // The largest rectangle of the picture's shape, rounded to the nearest pixel.
    if (static_cast<long long>(window_w) * shape_h > static_cast<long long>(window_h) * FrameW) {
        w = static_cast<int>((static_cast<long long>(window_h) * FrameW + shape_h / 2) / shape_h);
    } else {
        h = static_cast<int>((static_cast<long long>(window_w) * shape_h + FrameW / 2) / FrameW);
    }
    layout.dest = Centred(window_w, window_h, w, h);
    layout.factor_x = std::max(1, w / FrameW);
    layout.factor_y = std::max(1, h / FrameH);
    return layout;
}

PictureRect DefaultWindowSize(int scale, PixelAspect aspect) {
    int n = scale > 0 ? scale : 3;
    return PictureRect{0, 0, FrameW * n, ShapeHeight(aspect) * n};
}

int FittingScale(int scale, PixelAspect aspect, int avail_w, int avail_h) {
    int n = scale > 0 ? scale : 3;
    while (n > 1 && (FrameW * n > avail_w || ShapeHeight(aspect) * n > avail_h)) --n;
    return n;
}
