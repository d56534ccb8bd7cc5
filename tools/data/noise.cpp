/*
 * Turns lattice coordinates and a seed into repeatable values, with no stored state. ValueNoise
 * finds the cell around a point, wraps its four corners into the period, hashes each through Hash2
 * and blends the results.
 */
#include "noise.h"

#include <cmath>

namespace k5data {

double Hash2(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    h *= 0xC2B2AE35u;
    h ^= h >> 15;
    return static_cast<double>(h) * (1.0 / 4294967296.0);
}

double ValueNoise(double x, double y, int cell, int period, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double tx = fx - x0, ty = fy - y0;
    // Smoothstep weights keep the gradient continuous across cell borders.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    // The remainder keeps the sign of its left operand, so a corner at -1 with period 16 gives -1
    // and is lifted to 15. The period must not be zero.
    auto wrap = [period](double v) {
        int i = static_cast<int>(v) % period;
        return i < 0 ? i + period : i;
    };
    const int ix0 = wrap(x0), ix1 = wrap(x0 + 1), iy0 = wrap(y0), iy1 = wrap(y0 + 1);
    const double a = Hash2(ix0, iy0, seed), b = Hash2(ix1, iy0, seed);
    const double c = Hash2(ix0, iy1, seed), d = Hash2(ix1, iy1, seed);
    return (a + (b - a) * sx) * (1 - sy) + (c + (d - c) * sx) * sy;
}

}  // namespace k5data
