#include "hosts/desktop/picture_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int SourceW = 320;
constexpr int SourceH = 200;

// Linear filtering from the enlarged picture (`enlarged` texels, each `factor` of a source
// pixel) to `out` pixels, sampled at pixel centres as a GPU does, clamped at the edges.
void BuildAxis(int out, int enlarged, int factor, std::vector<int>& i0, std::vector<int>& i1,
               std::vector<int>& w) {
    i0.assign(out, 0);
    i1.assign(out, 0);
    w.assign(out, 0);
    for (int x = 0; x < out; ++x) {
        double u = (x + 0.5) * enlarged / out - 0.5;
        u = std::clamp(u, 0.0, static_cast<double>(enlarged - 1));
        int a = static_cast<int>(std::floor(u));
        int b = std::min(a + 1, enlarged - 1);
        int weight = static_cast<int>(std::lround((u - a) * 256));
        int sa = a / factor;
        int sb = b / factor;
        if (weight >= 256) {
            sa = sb;
            weight = 0;
        }
        // Two texels of one source pixel are the same colour: no blend.
        if (sa == sb) weight = 0;
        i0[x] = sa;
        i1[x] = sb;
        w[x] = weight;
    }
}

}  // namespace

void PrepareScaler(PictureScaler& scaler, const PictureLayout& layout) {
    scaler.layout = layout;
    int w = std::max(layout.dest.w, 1);
    int h = std::max(layout.dest.h, 1);
    BuildAxis(w, SourceW * layout.factor_x, layout.factor_x, scaler.col0, scaler.col1, scaler.colw);
    BuildAxis(h, SourceH * layout.factor_y, layout.factor_y, scaler.row0, scaler.row1, scaler.roww);
    scaler.rows.assign(static_cast<size_t>(SourceH) * w, 0);
}

namespace {

// Whole-factor widths: the vertical blend is made on the 320 source colours and only then
// widened, and a row equal to the one above is copied from it while it is still in the cache.
void ScaleWholeWidth(PictureScaler& scaler, const uint8_t* pixels, const uint32_t* colours,
                     uint32_t* dest, int pitch_pixels) {
    const int factor = scaler.layout.factor_x;
    const int w = SourceW * factor;
    const int h = static_cast<int>(scaler.row0.size());
    uint32_t line[SourceW];
    uint32_t other[SourceW];
    for (int y = 0; y < h; ++y) {
        uint32_t* out = dest + static_cast<size_t>(y) * pitch_pixels;
        int r0 = scaler.row0[y];
        int weight = scaler.roww[y];
        if (y > 0 && weight == 0 && scaler.roww[y - 1] == 0 && scaler.row0[y - 1] == r0) {
            std::memcpy(out, out - pitch_pixels, static_cast<size_t>(w) * sizeof(uint32_t));
            continue;
        }
        const uint8_t* source = pixels + r0 * SourceW;
        for (int x = 0; x < SourceW; ++x) line[x] = colours[source[x]];
        if (weight != 0) {
            const uint8_t* below = pixels + scaler.row1[y] * SourceW;
            for (int x = 0; x < SourceW; ++x) other[x] = colours[below[x]];
            // Byte by byte in 16-bit arithmetic, which the compiler turns into vector code.
            auto* pa = reinterpret_cast<uint8_t*>(line);
            const auto* pb = reinterpret_cast<const uint8_t*>(other);
            const uint16_t wb = static_cast<uint16_t>(weight);
            const uint16_t wa = static_cast<uint16_t>(256 - weight);
            for (int i = 0; i < 4 * SourceW; ++i) {
                pa[i] = static_cast<uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
            }
        }
        switch (factor) {
            case 1:
                std::memcpy(out, line, sizeof line);
                break;
            case 2:
                for (int x = 0; x < SourceW; ++x) out[2 * x] = out[2 * x + 1] = line[x];
                break;
            case 3:
                for (int x = 0; x < SourceW; ++x) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = line[x];
                }
                break;
            default:
                for (int x = 0; x < SourceW; ++x) {
                    for (int k = 0; k < factor; ++k) out[factor * x + k] = line[x];
                }
                break;
        }
    }
}

}  // namespace

void ScalePicture(PictureScaler& scaler, const uint8_t* pixels, const uint32_t* colours,
                  uint32_t* dest, int pitch_pixels) {
    const int w = static_cast<int>(scaler.col0.size());
    const int h = static_cast<int>(scaler.row0.size());
    if (w == SourceW * scaler.layout.factor_x &&
        std::all_of(scaler.colw.begin(), scaler.colw.end(), [](int v) { return v == 0; })) {
        ScaleWholeWidth(scaler, pixels, colours, dest, pitch_pixels);
        return;
    }
    // Any other width: each source row once, widened with its blends, then each output row a
    // copy of one widened row or a blend of two.
    for (int y = 0; y < SourceH; ++y) {
        const uint8_t* source = pixels + y * SourceW;
        uint32_t* wide = scaler.rows.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            uint32_t a = colours[source[scaler.col0[x]]];
            int weight = scaler.colw[x];
            wide[x] = weight == 0 ? a : BlendPixels(a, colours[source[scaler.col1[x]]], weight);
        }
    }
    ScaleWidenedRows(scaler, 0, h, dest, pitch_pixels);
}

void ScaleWidenedRows(const PictureScaler& scaler, int y0, int y1, uint32_t* dest,
                      ptrdiff_t pitch_pixels) {
    const int w = static_cast<int>(scaler.col0.size());
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = dest + (y - y0) * pitch_pixels;
        const uint32_t* a = scaler.rows.data() + static_cast<size_t>(scaler.row0[y]) * w;
        uint32_t weight = static_cast<uint32_t>(scaler.roww[y]);
        if (weight == 0) {
            std::memcpy(out, a, static_cast<size_t>(w) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* b = scaler.rows.data() + static_cast<size_t>(scaler.row1[y]) * w;
        for (int x = 0; x < w; ++x) out[x] = BlendPixels(a[x], b[x], weight);
    }
}
