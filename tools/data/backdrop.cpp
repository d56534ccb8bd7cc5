// The rotozoom scene's backdrop: a dusk sky with a banded setting sun behind two mountain
// ranges, over a glowing perspective grid. Seen alone while it fades in, then through the holes
// of the turning texture.
#include <cmath>

#include "dataset.h"
#include "dusk_layout.h"
#include "noise.h"
#include "palette_util.h"

namespace k5data {
namespace {

using namespace dusk;

constexpr int Horizon = 132;
constexpr double SunX = 160.0, SunY = 110.0, SunRadius = 44.0;
constexpr double PixelAspect = 1.2;

// 4x4 ordered dither, so 72 sky shades over 132 rows show no steps.
constexpr int Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
double Dither(int x, int y) {
    return (Bayer4[y & 3][x & 3] + 0.5) / 16.0;
}

int Quantise(double t, int first, int last, int x, int y) {
    const double v = t * (last - first) + Dither(x, y) - 0.5;
    long i = std::lround(v);
    if (i < 0) i = 0;
    if (i > last - first) i = last - first;
    return first + static_cast<int>(i);
}

// Height of a mountain line above the horizon, from layered smooth noise.
double RidgeHeight(int x, double base, double scale, uint32_t seed) {
    const double n = 0.55 * ValueNoise(x, 0, 53, 64, seed) +
                     0.3 * ValueNoise(x, 0, 19, 64, seed + 1) +
                     0.15 * ValueNoise(x, 0, 7, 64, seed + 2);
    return base + scale * n;
}

double SunDistance(int x, int y) {
    return std::hypot(x + 0.5 - SunX, (y + 0.5 - SunY) * PixelAspect);
}

// The sun's lower half is cut into bands that thicken towards the horizon.
bool SunBandGap(int y) {
    const double below = y + 0.5 - (SunY - 22);
    if (below < 0) return false;
    const double period = 7.0;
    const double phase = std::fmod(below, period);
    const double gap = 0.5 + below * 0.09;
    return phase < gap;
}

}  // namespace

Palette DuskPalette() {
    Palette p{};
    FillRamp(p, SkyFirst, SkyLast,
             {{0.0, 1, 1, 8},
              {0.25, 6, 3, 20},
              {0.5, 20, 6, 32},
              {0.72, 42, 12, 34},
              {0.88, 58, 28, 22},
              {1.0, 63, 46, 26}});
    FillRamp(p, SunFirst, SunLast, {{0.0, 63, 22, 6}, {0.5, 63, 42, 10}, {1.0, 63, 61, 36}});
    FillRamp(p, RidgeFirst, RidgeFirst + 5, {{0.0, 10, 4, 18}, {1.0, 30, 12, 32}});
    FillRamp(p, RidgeFirst + 6, RidgeLast, {{0.0, 3, 1, 8}, {1.0, 14, 5, 18}});
    FillRamp(p, GroundFirst, GroundLast, {{0.0, 1, 0, 4}, {1.0, 12, 3, 16}});
    FillRamp(p, GridFirst, GridLast, {{0.0, 12, 3, 18}, {0.6, 48, 10, 44}, {1.0, 63, 44, 63}});
    FillRamp(p, SteelFirst, SteelLast,
             {{0.0, 2, 3, 6}, {0.45, 22, 26, 34}, {0.8, 44, 48, 56}, {1.0, 63, 63, 63}});
    FillRamp(p, GoldFirst, GoldLast,
             {{0.0, 5, 2, 0}, {0.4, 34, 20, 4}, {0.75, 56, 42, 12}, {1.0, 63, 62, 44}});
    return p;
}

Pixels Backdrop() {
    Pixels out(ScreenWidth * ScreenHeight);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            int v = 0;
            const double farRidge = Horizon - RidgeHeight(x, 10, 34, 71);
            const double nearRidge = Horizon - RidgeHeight(x + 97, 2, 20, 83);
            if (y < Horizon) {
                const double sd = SunDistance(x, y);
                if (y >= nearRidge) {
                    // Near range: nearly black, a faint rim where the sun catches the ridge.
                    const double rim = std::exp(-(y - nearRidge) / 3.0) *
                                       (0.4 + 0.6 * std::exp(-std::fabs(x - SunX) / 70.0));
                    v = Quantise(0.15 + 0.85 * rim, RidgeFirst + 6, RidgeLast, x, y);
                } else if (y >= farRidge) {
                    // Far range: lit by the sky behind, hazier towards its foot.
                    const double rim = std::exp(-(y - farRidge) / 5.0);
                    const double haze = Clamp01((y - farRidge) / 40.0);
                    v = Quantise(Clamp01(0.25 + 0.55 * rim +
                                         0.2 * haze * std::exp(-std::fabs(x - SunX) / 90.0)),
                                 RidgeFirst, RidgeFirst + 5, x, y);
                } else if (sd < SunRadius && !SunBandGap(y)) {
                    const double t = 1.0 - (y + 0.5 - (SunY - SunRadius / PixelAspect)) /
                                               (2 * SunRadius / PixelAspect);
                    v = Quantise(Clamp01(t), SunFirst, SunLast, x, y);
                } else {
                    // The sky warms towards the horizon and around the sun.
                    double t = std::pow(static_cast<double>(y) / Horizon, 1.15);
                    t += 0.22 * std::exp(-sd / 60.0);
                    v = Quantise(Clamp01(t), SkyFirst, SkyLast, x, y);
                }
            } else {
                const double depth = y + 0.5 - Horizon;  // 0.5 at the horizon line
                // Ground plane: world x of this pixel and world distance of this row.
                const double worldX = (x + 0.5 - 160.0) * 24.0 / depth;
                const double worldZ = 1400.0 / depth;
                const double lineX = std::fabs(worldX / 16.0 - std::round(worldX / 16.0)) * 16.0;
                const double pxX = lineX * depth / 24.0;
                const double lineZ = std::fabs(worldZ / 40.0 - std::round(worldZ / 40.0)) * 40.0;
                const double pxZ = lineZ * depth * depth / 1400.0;
                const double glow = std::max(Clamp01(1.1 - pxX / 0.9), Clamp01(1.1 - pxZ / 0.9));
                const double fade = SmoothStep(5.0, 48.0, depth);
                if (glow * fade > 0.15) {
                    v = Quantise(Clamp01(glow * fade), GridFirst, GridLast, x, y);
                } else {
                    // The ground catches the sky's last light near the horizon.
                    v = Quantise(std::exp(-depth / 22.0), GroundFirst, GroundLast, x, y);
                }
            }
            out[y * ScreenWidth + x] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

std::vector<uint8_t> MirroredHalves(const Pixels& frame) {
    std::vector<uint8_t> bytes;
    bytes.reserve(64000);
    for (int half = 0; half < 2; ++half) {
        const int rightEdge = half == 0 ? 159 : 319;
        for (int y = 0; y < ScreenHeight; ++y)
            for (int x = 0; x < 160; ++x) bytes.push_back(frame[y * ScreenWidth + rightEdge - x]);
    }
    return bytes;
}

}  // namespace k5data
