// The window's own scaler against the straightforward one it replaced (kept here as the
// reference): the same pixels for every layout a window can have, and nothing written outside
// the picture's rectangle.
#include "hosts/desktop/picture_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hosts/shared/window_layout.h"
#include "machine/video.h"

namespace {

constexpr int SourceW = 320;
constexpr int SourceH = 200;

// The reference: each output row made on its own from the colours, the vertical blend on the
// source colours where the width is whole, else every source row widened first.
void ReferenceScale(const PictureScaler& scaler, const uint8_t* pixels, const uint32_t* colours,
                    uint32_t* dest, int pitch) {
    const int w = static_cast<int>(scaler.col0.size());
    const int h = static_cast<int>(scaler.row0.size());
    const int factor = scaler.layout.factor_x;
    bool whole = w == SourceW * factor &&
                 std::all_of(scaler.colw.begin(), scaler.colw.end(), [](int v) { return v == 0; });
    if (whole) {
        for (int y = 0; y < h; ++y) {
            uint32_t line[SourceW];
            for (int x = 0; x < SourceW; ++x) {
                uint32_t a = colours[pixels[scaler.row0[y] * SourceW + x]];
                uint32_t b = colours[pixels[scaler.row1[y] * SourceW + x]];
                uint32_t c = 0;
                for (int k = 0; k < 4; ++k) {
                    uint32_t ca = (a >> (8 * k)) & 0xFF;
                    uint32_t cb = (b >> (8 * k)) & 0xFF;
                    uint32_t weight = static_cast<uint32_t>(scaler.roww[y]);
                    c |= ((ca * (256 - weight) + cb * weight) >> 8) << (8 * k);
                }
                line[x] = scaler.roww[y] == 0 ? a : c;
            }
            for (int x = 0; x < w; ++x) dest[y * pitch + x] = line[x / factor];
        }
        return;
    }
    std::vector<uint32_t> rows(static_cast<size_t>(SourceH) * w);
    for (int y = 0; y < SourceH; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t a = colours[pixels[y * SourceW + scaler.col0[x]]];
            uint32_t b = colours[pixels[y * SourceW + scaler.col1[x]]];
            rows[y * w + x] = scaler.colw[x] == 0 ? a : BlendPixels(a, b, scaler.colw[x]);
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t a = rows[scaler.row0[y] * w + x];
            uint32_t b = rows[scaler.row1[y] * w + x];
            dest[y * pitch + x] = scaler.roww[y] == 0 ? a : BlendPixels(a, b, scaler.roww[y]);
        }
    }
}

struct Case {
    int window_w;
    int window_h;
    PixelAspect aspect;
    bool integer;
    WindowPixelFormat format;
};

constexpr WindowPixelFormat Xrgb{16, 8, 0, 0};
constexpr WindowPixelFormat Argb{16, 8, 0, 0xFF000000u};
constexpr WindowPixelFormat Abgr{0, 8, 16, 0xFF000000u};

class DrawPictureMatchesTheReference : public testing::TestWithParam<Case> {};

TEST_P(DrawPictureMatchesTheReference, EveryPixelAndNothingOutside) {
    const Case& c = GetParam();
    PictureLayout layout = ComputePictureLayout(c.window_w, c.window_h, c.aspect, c.integer);
    PictureScaler scaler;
    PrepareScaler(scaler, layout);
    // Every index in every row, against neighbours unlike it, and a DAC of uneven levels.
    std::vector<uint8_t> pixels(SourceW * SourceH);
    for (int i = 0; i < SourceW * SourceH; ++i) {
        pixels[i] = static_cast<uint8_t>((i * 37) ^ (i / SourceW * 11));
    }
    uint8_t dac[768];
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 29 + i / 3) % 64);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = c.format.opaque | uint32_t{DacLevelTo8Bit[dac[3 * i]]} << c.format.red_shift |
                     uint32_t{DacLevelTo8Bit[dac[3 * i + 1]]} << c.format.green_shift |
                     uint32_t{DacLevelTo8Bit[dac[3 * i + 2]]} << c.format.blue_shift;
    }

    // The window with a margin all round, so a write past the rectangle shows; its rows start
    // 32-byte aligned (as a window's shared memory) and, in the second pass, 4 bytes past that.
    constexpr uint32_t Untouched = 0x5A5A5A5Au;
    const int pitch = (c.window_w + 16 + 7) / 8 * 8;
    const int rows = c.window_h + 8;
    const PictureRect& d = layout.dest;
    for (int shift : {0, 1}) {
        SCOPED_TRACE(shift == 0 ? "rows 32-byte aligned" : "rows 4 bytes past 32-byte aligned");
        const size_t count = static_cast<size_t>(pitch) * rows + 8;
        std::vector<uint32_t> expected(count, Untouched);
        std::vector<uint32_t> storage(count + 8, Untouched);
        auto misalign = reinterpret_cast<uintptr_t>(storage.data()) / 4 % 8;
        uint32_t* actual = storage.data() + (8 - misalign) % 8;
        // The picture's left edge is a whole number of 8 pixels in from the margin.
        const size_t origin = static_cast<size_t>(d.y + 4) * pitch + (8 - d.x % 8) % 8 + shift;
        ReferenceScale(scaler, pixels.data(), colours, expected.data() + origin + d.x, pitch);
        // Twice, as from one frame to the next: nothing may carry over.
        std::vector<uint8_t> other(pixels.rbegin(), pixels.rend());
        DrawPicture(scaler, other.data(), dac, c.format, actual + origin + d.x, pitch);
        DrawPicture(scaler, pixels.data(), dac, c.format, actual + origin + d.x, pitch);

        int wrong = 0;
        for (size_t i = 0; i < count && wrong < 5; ++i) {
            if (actual[i] != expected[i]) {
                ++wrong;
                ADD_FAILURE() << "pixel " << static_cast<long>(i % pitch) << ","
                              << static_cast<long>(i / pitch) - 4 << ": " << std::hex << actual[i]
                              << " instead of " << expected[i];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowSizes, DrawPictureMatchesTheReference,
    testing::Values(
        // Whole factors across, linear down (the default window, its multiples, fullscreen).
        Case{960, 720, PixelAspect::FourThree, false, Xrgb},
        Case{640, 480, PixelAspect::FourThree, false, Argb},
        Case{1280, 1024, PixelAspect::FourThree, false, Xrgb},
        Case{1920, 1440, PixelAspect::FourThree, false, Abgr},
        Case{3840, 2160, PixelAspect::FourThree, false, Xrgb},
        Case{320, 240, PixelAspect::FourThree, false, Xrgb},
        // Whole factors both ways: a plain enlargement.
        Case{1600, 1200, PixelAspect::FourThree, false, Xrgb},
        Case{640, 400, PixelAspect::Square, false, Xrgb},
        Case{2240, 1400, PixelAspect::Square, true, Xrgb},
        Case{320, 200, PixelAspect::Square, false, Argb},
        // Linear both ways, up and down, odd sizes.
        Case{1920, 1080, PixelAspect::FourThree, false, Xrgb},
        Case{1366, 768, PixelAspect::Square, false, Abgr},
        Case{1001, 757, PixelAspect::FourThree, false, Xrgb},
        Case{1280, 1024, PixelAspect::FourThree, true, Xrgb},
        Case{300, 225, PixelAspect::FourThree, false, Xrgb},
        Case{97, 61, PixelAspect::Square, false, Argb},
        Case{1, 1, PixelAspect::FourThree, false, Xrgb}),
    [](const testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        return std::to_string(c.window_w) + "x" + std::to_string(c.window_h) +
               (c.aspect == PixelAspect::Square ? "Square" : "FourThree") +
               (c.integer ? "Integer" : "");
    });

}  // namespace
