// The title animation: a three-armed logarithmic spiral around a point right of the texts.
// The arms live in 128..191 (grey in the title scenes), the glow around the eye in 1..63 (red,
// then grey), and the space between the arms is 0, where the first scene sows its green noise.
#include <cmath>
#include <numbers>

#include "dataset.h"
#include "noise.h"

namespace k5data {
namespace {

constexpr double CentreX = 248.0;
constexpr double CentreY = 68.0;
constexpr double PixelAspect = 1.2;  // a pixel is 1.2 times as tall as wide on a 4:3 screen
constexpr double Winding = 2.1;      // arm cycles per unit of log radius
// The arm phase is kept in whole steps of 1/2560 of a cycle; a frame moves it by 64 steps, so
// 40 frames move every arm onto the next one exactly, with no rounding left over.
constexpr int PhaseSteps = 2560;
constexpr int StepsPerFrame = PhaseSteps / TitleFrames;

struct SpiralPoint {
    int phase;      // 0..PhaseSteps-1 at frame 0
    double radius;  // in screen-square pixels
};

SpiralPoint SpiralAt(int x, int y) {
    const double dx = x + 0.5 - CentreX;
    const double dy = (y + 0.5 - CentreY) * PixelAspect;
    const double r = std::hypot(dx, dy);
    const double turns = std::atan2(dy, dx) / (2 * std::numbers::pi);
    const double cycles = 3 * turns + Winding * std::log(r + 6.0);
    long steps = std::lround(cycles * PhaseSteps);
    steps %= PhaseSteps;
    if (steps < 0) steps += PhaseSteps;
    return {static_cast<int>(steps), r};
}

// The arms are bright grey filaments near the eye that taper off outwards, each wrapped in a
// dim sleeve in the glow range. Where the texts stand only the sleeves remain, so white letters
// never blur into an arm (in the last scene an arm would swallow them: it shows only 0..63).
double FilamentWidth(double r) {
    const double t = (r - 32.0) / (80.0 - 32.0);
    if (t <= 0) return 1.0;
    if (t >= 1) return 0.0;
    return 1.0 - t * t * (3 - 2 * t);
}

double SleeveLevel(double r) {
    return 0.17 + 0.43 * std::exp(-r / 120.0);
}

}  // namespace

Pixels TitleFrame(int frame) {
    Pixels out(ScreenWidth * ScreenHeight);
    const int shift = (frame * StepsPerFrame) % PhaseSteps;
    for (int y = 0; y < ScreenHeight; ++y) {
        for (int x = 0; x < ScreenWidth; ++x) {
            const SpiralPoint p = SpiralAt(x, y);
            int ph = (p.phase - shift) % PhaseSteps;
            if (ph < 0) ph += PhaseSteps;
            const double q = static_cast<double>(ph) / PhaseSteps;  // 0..1 across one arm cycle
            const double halfWidth = 0.22 + 0.06 * std::min(1.0, p.radius / 200.0);
            const double d = std::fabs(q - 0.5) / halfWidth;  // 0 on the spine, 1 at the rim
            const double filament = FilamentWidth(p.radius);
            long v = 0;
            if (d < filament && p.radius > 6.0) {
                // Shaded from the edges inward: 128 at the rim, brightest along the spine.
                const double e = d / filament;
                const double body = std::pow(1.0 - e * e, 0.7);
                const double shade = (0.45 + 0.55 * filament) * body;
                v = 128 + std::lround(63.0 * shade);
            } else {
                double g = 0;
                if (d < 1.0) g = 63.0 * SleeveLevel(p.radius) * std::sqrt(1.0 - d * d);
                // The glow fills the eye and the inner gaps, brighter next to the arms.
                const double nearArm = 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (q - 0.5));
                const double rr = p.radius / 46.0;
                g = std::max(g, 63.0 * std::exp(-rr * rr) * (0.55 + 0.45 * nearArm));
                const long gv = std::lround(g);
                v = gv < 6 ? 0 : std::min<long>(gv, 63);
            }
            out[y * ScreenWidth + x] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

// The stream's own palette is never shown by the scenes; it holds the first scene's ramps so a
// viewer of the stream alone sees the intended picture.
Palette TitleStreamPalette() {
    Palette p{};
    for (int i = 0; i < 64; ++i) {
        p[3 * i] = static_cast<uint8_t>(i);
        p[3 * (64 + i) + 1] = static_cast<uint8_t>(i);
        for (int c = 0; c < 3; ++c) p[3 * (128 + i) + c] = static_cast<uint8_t>(i);
        for (int c = 0; c < 3; ++c) p[3 * (192 + i) + c] = static_cast<uint8_t>(i);
    }
    return p;
}

}  // namespace k5data
