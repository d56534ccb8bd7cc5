// The rotozoom texture: a woven lattice of gold and steel tubes on the two diagonals, passing
// over and under each other in turn, with a steel ring in every opening. It repeats every 256
// texels both ways; the openings (value 0) let the backdrop through.
#include <cmath>

#include "dataset.h"
#include "dusk_layout.h"
#include "noise.h"
#include "palette_util.h"

namespace k5data {
namespace {

using namespace dusk;

constexpr int Spacing = 128;            // along x + y and x - y; 256 holds two of them
constexpr double TubeHalfWidth = 13.0;  // texels, across the tube
constexpr double RingRadius = 19.0;
constexpr double RingHalfWidth = 4.6;
constexpr double ShadowReach = 7.0;  // texels of shade on a tube next to one above it

struct Light {
    double x, y, z;
};
// Light from the upper left, towards the viewer.
constexpr Light Sun = {-0.74, -0.22, 0.64};

// Metal shading of a surface whose normal leans by `t` (-1..1) across direction (cx, cy).
double Metal(double t, double cx, double cy) {
    const double nz = std::sqrt(std::max(0.0, 1.0 - t * t));
    const double nx = t * cx, ny = t * cy;
    const double diffuse = std::max(0.0, nx * Sun.x + ny * Sun.y + nz * Sun.z);
    // Blinn half-vector between the light and the viewer (0, 0, 1).
    double hx = Sun.x, hy = Sun.y, hz = Sun.z + 1.0;
    const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    hx /= hl, hy /= hl, hz /= hl;
    const double specular = std::pow(std::max(0.0, nx * hx + ny * hy + nz * hz), 28.0);
    // A dark band below the highlight makes it read as polished metal rather than plastic.
    const double band = 0.22 * std::exp(-std::pow((t - 0.45) / 0.18, 2.0));
    return Clamp01(0.08 + 0.62 * diffuse + 0.55 * specular - band);
}

// Signed distance (in texels, across the tube) from the nearest tube centre line of a family:
// lines where `s` is a multiple of Spacing, s being x + y or x - y.
double AcrossTube(int s, int& index) {
    const int m = ((s % Spacing) + Spacing) % Spacing;
    const int off = m > Spacing / 2 ? m - Spacing : m;
    index = (s - off) / Spacing;
    return off / std::sqrt(2.0);
}

uint8_t Shade(double level, int first, int last, int x, int y) {
    const double grain = (Hash2(x & 255, y & 255, 1717) - 0.5) * 0.05;
    const long v = std::lround(Clamp01(level + grain) * (last - first));
    return static_cast<uint8_t>(first + v);
}

}  // namespace

Pixels Texture() {
    Pixels out(TextureSize * TextureSize);
    const double r2 = 1.0 / std::sqrt(2.0);
    for (int y = 0; y < TextureSize; ++y) {
        for (int x = 0; x < TextureSize; ++x) {
            int i = 0, j = 0;
            const double ta = AcrossTube(x + y, i);  // gold tubes, running down-left
            const double tb = AcrossTube(x - y, j);  // steel tubes, running down-right
            const bool inA = std::fabs(ta) < TubeHalfWidth;
            const bool inB = std::fabs(tb) < TubeHalfWidth;
            // Along each tube the crossings alternate over and under.
            const bool aOver = ((i + j) & 1) == 0;
            uint8_t v = 0;
            auto gold = [&](double shadow) {
                const double lit = Metal(ta / TubeHalfWidth, r2, r2) * (1.0 - shadow);
                return Shade(lit, GoldFirst, GoldLast, x, y);
            };
            auto steel = [&](double shadow) {
                const double lit = Metal(tb / TubeHalfWidth, r2, -r2) * (1.0 - shadow);
                return Shade(lit, SteelFirst, SteelLast, x, y);
            };
            // The tube below is shaded where it slips under the other one.
            auto shadowFrom = [](double across) {
                const double d = std::fabs(across) - TubeHalfWidth;
                return d < ShadowReach ? 0.55 * (1.0 - Clamp01(d / ShadowReach)) : 0.0;
            };
            if (inA && inB) {
                v = aOver ? gold(0) : steel(0);
            } else if (inA) {
                v = gold(aOver ? 0 : shadowFrom(tb));
            } else if (inB) {
                v = steel(aOver ? shadowFrom(ta) : 0);
            } else {
                // The opening's centre lies half a spacing from both families of lines.
                const int cs = ((x + y) % Spacing + Spacing) % Spacing - Spacing / 2;
                const int cd = ((x - y) % Spacing + Spacing) % Spacing - Spacing / 2;
                const double dx = (cs + cd) / 2.0, dy = (cs - cd) / 2.0;
                const double rho = std::hypot(dx, dy);
                const double t = (rho - RingRadius) / RingHalfWidth;
                if (std::fabs(t) < 1.0) {
                    const double cx = rho > 0 ? dx / rho : 0, cy = rho > 0 ? dy / rho : 0;
                    v = Shade(Metal(t, cx, cy), SteelFirst, SteelLast, x, y);
                }
            }
            out[y * TextureSize + x] = v;
        }
    }
    return out;
}

}  // namespace k5data
