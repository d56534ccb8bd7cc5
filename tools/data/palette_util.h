// Building palettes from colour stops: 6-bit levels, interpolated in a straight line.
#pragma once
#include <cmath>
#include <initializer_list>

#include "dataset.h"

namespace k5data {

struct ColourStop {
    double at;       // 0..1 along the ramp
    double r, g, b;  // 6-bit levels
};

// Fills entries first..last with the ramp through the stops (sorted by `at`).
inline void FillRamp(Palette& palette, int first, int last,
                     std::initializer_list<ColourStop> stops) {
    const ColourStop* s = stops.begin();
    const int n = static_cast<int>(stops.size());
    for (int i = first; i <= last; ++i) {
        const double t = last == first ? 0.0 : static_cast<double>(i - first) / (last - first);
        int k = 0;
        while (k + 2 < n && t > s[k + 1].at) ++k;
        const double span = s[k + 1].at - s[k].at;
        double u = span > 0 ? (t - s[k].at) / span : 0.0;
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        auto mix = [u](double a, double b) {
            const long v = std::lround(a + (b - a) * u);
            return static_cast<uint8_t>(v < 0 ? 0 : (v > 63 ? 63 : v));
        };
        palette[3 * i] = mix(s[k].r, s[k + 1].r);
        palette[3 * i + 1] = mix(s[k].g, s[k + 1].g);
        palette[3 * i + 2] = mix(s[k].b, s[k + 1].b);
    }
}

inline double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline double SmoothStep(double e0, double e1, double v) {
    const double t = Clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

}  // namespace k5data
