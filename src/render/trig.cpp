// The sine and cosine tables, a full turn in 256 steps; the tall pair is scaled by 1.2 for the
// steps down the screen, whose pixels are 1.2 times as tall as wide.
#include "render/trig.h"

#include <cmath>
#include <numbers>

int16_t SinTable[256] = {};
int16_t CosTable[256] = {};
int16_t TallSinTable[256] = {};
int16_t TallCosTable[256] = {};

// std::round rounds halves away from zero; in double precision no entry lies near a half.
void BuildTrigTables() {
    constexpr double pi = std::numbers::pi;
    for (int a = 0; a < 256; ++a) {
        const double r = static_cast<double>(a) * pi / 128.0;
        SinTable[a] = static_cast<int16_t>(std::round(std::sin(r) * 256.0));
        CosTable[a] = static_cast<int16_t>(std::round(std::cos(r) * 256.0));
        TallSinTable[a] = static_cast<int16_t>(std::round(std::sin(r + pi / 2.0) * 256.0 * 1.2));
        TallCosTable[a] = static_cast<int16_t>(std::round(std::cos(r + pi / 2.0) * 256.0 * 1.2));
    }
}
