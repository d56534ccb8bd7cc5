/*
 * Scales a 320x200 picture of 32-bit pixels in two steps, widening the source rows once per
 * picture and then building any range of output rows from them, with tables made beforehand for
 * one output size.
 */
#include "hosts/capture/rgb_scaler.h"

#include <algorithm>

#include "hosts/shared/window_layout.h"

namespace {
constexpr int SourceW = 320;
constexpr int SourceH = 200;
}  // namespace

void PrepareRgbScaler(RgbScaler& scaler, int width, int height) {
    PictureLayout layout;
    layout.dest = PictureRect{0, 0, width, height};
    // Whole factors, rounded down and at least 1: 1920x1080 gives 6 across and 5 down.
    layout.factor_x = std::max(1, width / SourceW);
    layout.factor_y = std::max(1, height / SourceH);
    PrepareScaler(scaler.tables, layout);
    scaler.tables.rows.assign(static_cast<size_t>(SourceH) * width, 0);
}

void WidenRgbPicture(RgbScaler& scaler, const uint32_t* picture) {
    PictureScaler& t = scaler.tables;
    const int w = static_cast<int>(t.col0.size());
    for (int y = 0; y < SourceH; ++y) {
        const uint32_t* source = picture + y * SourceW;
        uint32_t* wide = t.rows.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            uint32_t a = source[t.col0[x]];
            int weight = t.colw[x];
            // With no weight on the second column the pixel is copied exactly, without a blend.
            wide[x] = weight == 0 ? a : BlendPixels(a, source[t.col1[x]], weight);
        }
    }
}

void ScaleRgbRows(const RgbScaler& scaler, int y0, int y1, uint32_t* dest, ptrdiff_t pitch) {
    ScaleWidenedRows(scaler.tables, y0, y1, dest, pitch);
}
