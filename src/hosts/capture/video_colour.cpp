/*
 * Turns slices of enlarged 0x00RRGGBB rows into an encoder's planes. The direct conversions use
 * whole-number arithmetic, with weights worked out at compile time from Kr and Kb. For 4:2:0 two
 * functions work in turn: RgbToYuv420 must first fill the colour planes of the whole frame, then
 * RgbToLuma420 replaces its Y, because a row's best Y depends on colour samples that may lie in
 * the next slice. The functions keep no state, so several workers can run them at once on
 * different frames.
 */
#include "hosts/capture/video_colour.h"

#include <algorithm>

namespace {

// BT.709: Y' = 0.2126 R + 0.7152 G + 0.0722 B; limited range: 219 steps of Y', 224 of Cb and Cr
// from 8-bit RGB (255 steps). Coefficients in 1/65536.
constexpr double Kr = 0.2126;
constexpr double Kb = 0.0722;
constexpr double Kg = 1 - Kr - Kb;
constexpr double YScale = 219.0 / 255.0 * 65536;
constexpr double CScale = 224.0 / 255.0 * 65536;

constexpr int32_t Fixed(double v) {
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

constexpr int32_t YR = Fixed(Kr * YScale), YG = Fixed(Kg * YScale), YB = Fixed(Kb * YScale);
// Cb is (B - Y') / (2 (1 - Kb)), so B's own weight comes out as one half and R and G count
// negative; Cr is the same with R and Kr. Each trio sums to about 0, which leaves greys at 128.
constexpr int32_t UR = Fixed(-Kr / (2 * (1 - Kb)) * CScale);
constexpr int32_t UG = Fixed(-Kg / (2 * (1 - Kb)) * CScale);
constexpr int32_t UB = Fixed(0.5 * CScale);
constexpr int32_t VR = Fixed(0.5 * CScale);
constexpr int32_t VG = Fixed(-Kg / (2 * (1 - Kr)) * CScale);
constexpr int32_t VB = Fixed(-Kb / (2 * (1 - Kr)) * CScale);

inline int32_t R(uint32_t p) {
    return static_cast<int32_t>((p >> 16) & 0xFF);
}
inline int32_t G(uint32_t p) {
    return static_cast<int32_t>((p >> 8) & 0xFF);
}
inline int32_t B(uint32_t p) {
    return static_cast<int32_t>(p & 0xFF);
}

// The added 32768 is half a unit, for rounding. For white the weights sum to 56284, times 255
// gives 14352420, and the shift leaves 219, so Y is 235; black stays at 16.
inline uint8_t Luma(uint32_t p) {
    return static_cast<uint8_t>(16 + ((YR * R(p) + YG * G(p) + YB * B(p) + 32768) >> 16));
}

// Cb or Cr of a sum of `1 << shift` pixels' channels, rounded once (the sums stay far from
// overflow: four pixels of 255 times 65536 is 2^26).
inline uint8_t Chroma(int32_t cr, int32_t cg, int32_t cb, int32_t r, int32_t g, int32_t b,
                      int shift) {
    int32_t v = cr * r + cg * g + cb * b;
    // One shift divides by the pixel count and by 65536 together. Two blue and two black pixels:
    // 28784 * 510 = 14679840, plus 131072, shifted by 18 gives 56, so Cb is 184.
    int32_t half = 1 << (15 + shift);
    // An arithmetic shift rounds towards minus infinity, so rounding to nearest holds on both
    // sides.
    return static_cast<uint8_t>(128 + ((v + half) >> (16 + shift)));
}

}  // namespace

void RgbToYuv444(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, const PlaneRows& out) {
    for (int y = 0; y < rows; ++y) {
        const uint32_t* row = rgb + y * pitch;
        uint8_t* py = out.plane[0] + y * out.pitch[0];
        uint8_t* pu = out.plane[1] + y * out.pitch[1];
        uint8_t* pv = out.plane[2] + y * out.pitch[2];
        for (int x = 0; x < width; ++x) {
            uint32_t p = row[x];
            py[x] = Luma(p);
            pu[x] = Chroma(UR, UG, UB, R(p), G(p), B(p), 0);
            pv[x] = Chroma(VR, VG, VB, R(p), G(p), B(p), 0);
        }
    }
}

void RgbToYuv420(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, const PlaneRows& out) {
    // Rows go in pairs and pixels in 2x2 blocks, so an odd `rows` or `width` would take the last
    // block past the slice.
    for (int y = 0; y < rows; y += 2) {
        const uint32_t* top = rgb + y * pitch;
        const uint32_t* bottom = top + pitch;
        uint8_t* py0 = out.plane[0] + y * out.pitch[0];
        uint8_t* py1 = py0 + out.pitch[0];
        uint8_t* pu = out.plane[1] + (y / 2) * out.pitch[1];
        uint8_t* pv = out.plane[2] + (y / 2) * out.pitch[2];
        for (int x = 0; x < width; x += 2) {
            uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
            py0[x] = Luma(a);
            py0[x + 1] = Luma(b);
            py1[x] = Luma(c);
            py1[x + 1] = Luma(d);
            int32_t r = R(a) + R(b) + R(c) + R(d);
            int32_t g = G(a) + G(b) + G(c) + G(d);
            int32_t bl = B(a) + B(b) + B(c) + B(d);
            pu[x / 2] = Chroma(UR, UG, UB, r, g, bl, 2);
            pv[x / 2] = Chroma(VR, VG, VB, r, g, bl, 2);
        }
    }
}

void RgbToGbr(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, const PlaneRows& out) {
    for (int y = 0; y < rows; ++y) {
        const uint32_t* row = rgb + y * pitch;
        uint8_t* pg = out.plane[0] + y * out.pitch[0];
        uint8_t* pb = out.plane[1] + y * out.pitch[1];
        uint8_t* pr = out.plane[2] + y * out.pitch[2];
        for (int x = 0; x < width; ++x) {
            pg[x] = static_cast<uint8_t>(G(row[x]));
            pb[x] = static_cast<uint8_t>(B(row[x]));
            pr[x] = static_cast<uint8_t>(R(row[x]));
        }
    }
}

// The best K (Y - 16) is the mean over R, G and B of the pixel's channel less the colour's share
// in it; there the squared error is smallest. `y0` places the slice in the frame's colour planes,
// while `rgb` and `luma` already point at its first row.
void RgbToLuma420(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, int y0,
                  const ChromaPlanes& chroma, uint8_t* luma, ptrdiff_t luma_pitch) {
    // RGB from limited-range Y'CbCr: K (Y - 16) plus the colour's share of each channel.
    constexpr float K = 255.0f / 219.0f;
    constexpr float C = 255.0f / 224.0f;
    constexpr float Rv = static_cast<float>(C * 2 * (1 - Kr));
    constexpr float Gu = static_cast<float>(C * 2 * (1 - Kb) * Kb / Kg);
    constexpr float Gv = static_cast<float>(C * 2 * (1 - Kr) * Kr / Kg);
    constexpr float Bu = static_cast<float>(C * 2 * (1 - Kb));
    const ptrdiff_t pu = chroma.pitch[0], pv = chroma.pitch[1];
    for (int row = 0; row < rows; ++row) {
        const int y = y0 + row;
        // The sample row it lies in (weight 3/4) and the nearer one beside it (1/4).
        const int cy = std::min(y >> 1, chroma.height - 1);
        // Even rows lie in the upper half of their sample and lean on the one above, odd rows on
        // the one below: y = 5 gives sample rows 2 and 3, y = 4 gives 2 and 1. At the frame's edge
        // the clamp makes both the same row.
        const int ny = std::clamp((y & 1) ? cy + 1 : cy - 1, 0, chroma.height - 1);
        const uint8_t* u0 = chroma.plane[0] + cy * pu;
        const uint8_t* u1 = chroma.plane[0] + ny * pu;
        const uint8_t* v0 = chroma.plane[1] + cy * pv;
        const uint8_t* v1 = chroma.plane[1] + ny * pv;
        const uint32_t* source = rgb + row * pitch;
        uint8_t* out = luma + row * luma_pitch;
        for (int x = 0; x < width; ++x) {
            const int cx = std::min(x >> 1, chroma.width - 1);
            const int nx = std::clamp((x & 1) ? cx + 1 : cx - 1, 0, chroma.width - 1);
            const float u = (9 * u0[cx] + 3 * u0[nx] + 3 * u1[cx] + u1[nx]) / 16.0f - 128;
            const float v = (9 * v0[cx] + 3 * v0[nx] + 3 * v1[cx] + v1[nx]) / 16.0f - 128;
            const uint32_t p = source[x];
            const float sum = (R(p) - Rv * v) + (G(p) + Gu * u + Gv * v) + (B(p) - Bu * u);
            const float best = 16 + sum / (3 * K);
            // On a seam between strong colours the best Y can fall outside the limited range, so
            // it is held to 16 to 235.
            out[x] = static_cast<uint8_t>(std::clamp(static_cast<int>(best + 0.5f), 16, 235));
        }
    }
}
