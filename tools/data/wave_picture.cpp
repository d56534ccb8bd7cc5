// The palette-wave picture: a desert at dusk. Its palette is one long gradient from deep blue
// through violet and orange to gold and near-white, and the picture's index climbs with the
// light: the sky from the top down, the sun highest, the dunes in between. When the wave
// stretches the palette, bands of colour run from the sky into the sun.
#include <cmath>

#include "dataset.h"
#include "noise.h"
#include "palette_util.h"

namespace k5data {
namespace {

constexpr double Horizon = 124.0;
constexpr double SunX = 226.0, SunY = 104.0, SunRadius = 24.0;
constexpr double PixelAspect = 1.2;
constexpr int QuietRows = 36;  // the title stands in rows 9..27; nothing but sky up there

constexpr int Bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint8_t Index(double level, int x, int y) {
    const double d = (Bayer4[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
    long v = std::lround(level + d);
    return static_cast<uint8_t>(v < 1 ? 1 : (v > 255 ? 255 : v));
}

struct Dune {
    double base, swell, wavelength, phase, lowIndex, highIndex;
};
// Back to front: each range is nearer, lower on the screen and lit more warmly.
constexpr Dune Dunes[3] = {
    {128.0, 7.0, 90.0, 0.7, 118.0, 148.0},
    {146.0, 12.0, 130.0, 2.1, 140.0, 184.0},
    {170.0, 16.0, 170.0, 4.0, 166.0, 222.0},
};

double DuneTop(const Dune& d, double x) {
    const double w = 2 * 3.14159265358979 / d.wavelength;
    return d.base - d.swell * (0.6 * std::sin(w * x + d.phase) +
                               0.4 * std::sin(2.3 * w * x + 1.7 * d.phase));
}
double DuneSlope(const Dune& d, double x) {
    return DuneTop(d, x + 1) - DuneTop(d, x - 1);
}

}  // namespace

Palette WavePalette() {
    Palette p{};
    FillRamp(p, 1, 255,
             {{0.0, 1, 1, 10},
              {0.16, 6, 4, 28},
              {0.34, 24, 6, 36},
              {0.5, 44, 10, 30},
              {0.64, 58, 26, 12},
              {0.8, 62, 44, 8},
              {0.92, 63, 56, 28},
              {1.0, 63, 63, 54}});
    return p;
}

Pixels WavePicture() {
    Pixels out(ScreenWidth * ScreenHeight);
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double sd = std::hypot(px - SunX, (py - SunY) * PixelAspect);
            // Sky: from 6 at the top to 112 at the horizon, warmed around the sun.
            double level = 6.0 + 106.0 * std::pow(Clamp01(py / Horizon), 1.3);
            level += 70.0 * std::exp(-sd / 46.0) * SmoothStep(QuietRows, 80.0, py);
            if (sd < SunRadius) level = 214.0 + 41.0 * std::sqrt(1.0 - sd / SunRadius);
            // Stars twinkle as the wave passes over their indices.
            if (y >= QuietRows && y < 84 && Hash2(x, y, 5150) < 0.0035 && sd > 60)
                level = 150.0 + 60.0 * Hash2(x, y, 5151);
            for (const Dune& d : Dunes) {
                const double top = DuneTop(d, px);
                if (py < top) continue;
                // Lit slopes face the sun; the crest is brightest, the troughs fall away.
                const double depth = Clamp01((py - top) / 34.0);
                const double towardSun = (SunX - px) / (std::fabs(SunX - px) + 60.0);
                const double facing = Clamp01(0.5 + 0.35 * DuneSlope(d, px) * towardSun);
                const double t = Clamp01(0.75 - 0.55 * depth + 0.35 * (facing - 0.5) +
                                         0.25 * std::exp(-std::fabs(px - SunX) / 80.0));
                level = d.lowIndex + (d.highIndex - d.lowIndex) * t;
            }
            out[y * ScreenWidth + x] = Index(level, x, y);
        }
    }
    return out;
}

}  // namespace k5data
