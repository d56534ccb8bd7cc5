#include "hosts/capture/video_colour.h"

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

inline uint8_t Luma(uint32_t p) {
    return static_cast<uint8_t>(16 + ((YR * R(p) + YG * G(p) + YB * B(p) + 32768) >> 16));
}

// Cb or Cr of a sum of `1 << shift` pixels' channels, rounded once (the sums stay far from
// overflow: four pixels of 255 times 65536 is 2^26).
inline uint8_t Chroma(int32_t cr, int32_t cg, int32_t cb, int32_t r, int32_t g, int32_t b,
                      int shift) {
    int32_t v = cr * r + cg * g + cb * b;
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
