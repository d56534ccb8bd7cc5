#include "hosts/shared/native/picture_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define K5_PICK_AVX2 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/display_frame.h"
#include "render/lanes.h"

namespace {

constexpr int SourceW = 320;
constexpr int SourceH = 200;
// A source row's colours and their blends at the seams are this far apart: a pixel more, the
// last colour again as the last seam's neighbour, and 16-byte rows.
constexpr int SeamStride = SourceW + 4;

// Linear filtering from the enlarged picture (`enlarged` texels, each `factor` of a source
// pixel) to `out` pixels, sampled at pixel centres as a GPU does, clamped at the edges.
void BuildAxis(int out, int enlarged, int factor, std::vector<int>& i0, std::vector<int>& i1,
               std::vector<int>& w) {
    i0.assign(out, 0);
    i1.assign(out, 0);
    w.assign(out, 0);
    for (int x = 0; x < out; ++x) {
        double u = (x + 0.5) * enlarged / out - 0.5;
        u = std::clamp(u, 0.0, static_cast<double>(enlarged - 1));
        int a = static_cast<int>(std::floor(u));
        int b = std::min(a + 1, enlarged - 1);
        int weight = static_cast<int>(std::lround((u - a) * 256));
        int sa = a / factor;
        int sb = b / factor;
        if (weight >= 256) {
            sa = sb;
            weight = 0;
        }
        // Two texels of one source pixel are the same colour: no blend.
        if (sa == sb) weight = 0;
        i0[x] = sa;
        i1[x] = sb;
        w[x] = weight;
    }
}

// Where a column blends, it blends two neighbours: the texels a and a + 1 of two source
// pixels are s and s + 1. The distinct weights at each seam are few (at most two, as the linear
// step is under twice the enlargement).
void PrepareSeams(PictureScaler& scaler) {
    const int w = static_cast<int>(scaler.col0.size());
    std::vector<std::vector<int>> seams(SourceW);
    scaler.pick.assign(w, 0);
    for (int x = 0; x < w; ++x) {
        int s = scaler.col0[x];
        int weight = scaler.colw[x];
        if (weight == 0) {
            scaler.pick[x] = static_cast<uint16_t>(s);
            continue;
        }
        std::vector<int>& weights = seams[s];
        auto k = std::find(weights.begin(), weights.end(), weight) - weights.begin();
        if (k == static_cast<ptrdiff_t>(weights.size())) weights.push_back(weight);
        scaler.pick[x] = static_cast<uint16_t>(SeamStride * (k + 1) + s);
    }
    size_t blends = 0;
    for (const auto& weights : seams) blends = std::max(blends, weights.size());
    scaler.seam_blends = static_cast<int>(blends);
    scaler.seam_weights.assign(blends * 4 * SourceW, 0);
    for (int s = 0; s < SourceW; ++s) {
        for (size_t k = 0; k < seams[s].size(); ++k) {
            for (int c = 0; c < 4; ++c) {
                scaler.seam_weights[k * 4 * SourceW + 4 * s + c] =
                    static_cast<uint16_t>(seams[s][k]);
            }
        }
    }
    scaler.row_colours.assign(SeamStride * (blends + 1), 0);
}

}  // namespace

void PrepareScaler(PictureScaler& scaler, const PictureLayout& layout) {
    scaler.layout = layout;
    int w = std::max(layout.dest.w, 1);
    int h = std::max(layout.dest.h, 1);
    BuildAxis(w, SourceW * layout.factor_x, layout.factor_x, scaler.col0, scaler.col1, scaler.colw);
    BuildAxis(h, SourceH * layout.factor_y, layout.factor_y, scaler.row0, scaler.row1, scaler.roww);
    scaler.pair.assign(3 * static_cast<size_t>(w), 0);
    PrepareSeams(scaler);
}

namespace {

// Four pixels at a time, in the compiler's portable vector type (SSE2, NEON).
using Quad = uint32_t __attribute__((vector_size(16)));

inline Quad Load(const uint32_t* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}
inline void Store(uint32_t* p, Quad q) {
    std::memcpy(p, &q, sizeof q);
}

// Each of the 320 colours of `line` `factor` times across.
void Widen(const uint32_t* line, int factor, uint32_t* out) {
    switch (factor) {
        case 1:
            std::memcpy(out, line, SourceW * sizeof(uint32_t));
            return;
        case 2:
            for (int x = 0; x < SourceW; x += 4, out += 8) {
                Quad q = Load(line + x);
                Store(out, __builtin_shufflevector(q, q, 0, 0, 1, 1));
                Store(out + 4, __builtin_shufflevector(q, q, 2, 2, 3, 3));
            }
            return;
        case 3:
            for (int x = 0; x < SourceW; x += 4, out += 12) {
                Quad q = Load(line + x);
                Store(out, __builtin_shufflevector(q, q, 0, 0, 0, 1));
                Store(out + 4, __builtin_shufflevector(q, q, 1, 1, 2, 2));
                Store(out + 8, __builtin_shufflevector(q, q, 2, 3, 3, 3));
            }
            return;
        default:
            // Whole quads of one colour, the last one overlapping the next to end the run.
            for (int x = 0; x < SourceW; ++x, out += factor) {
                uint32_t c = line[x];
                Quad q = {c, c, c, c};
                int k = 0;
                for (; k + 4 <= factor; k += 4) Store(out + k, q);
                if (k < factor) Store(out + factor - 4, q);
            }
            return;
    }
}

// The newest two rows of a pass that goes down the picture (each output row needs a source row
// and the one below it), each made once.
template <typename Make>
class RowPair {
public:
    RowPair(uint32_t* storage, size_t width, Make make)
        : storage_(storage), width_(width), make_(make) {}
    const uint32_t* Row(int y) {
        uint32_t* row = storage_ + static_cast<size_t>(y & 1) * width_;
        if (tags_[y & 1] != y) {
            make_(y, row);
            tags_[y & 1] = y;
        }
        return row;
    }

private:
    uint32_t* storage_;
    size_t width_;
    Make make_;
    int tags_[2] = {-1, -1};
};

// a + (b - a) x w / 256 on every byte (BlendPixels' arithmetic), in 16-bit lanes: the result's
// 8 bits need only the sum's low 16, so the compiler makes vector code of it.
K5_WIDE_VECTORS void BlendBytes(const uint32_t* __restrict a, const uint32_t* __restrict b,
                                int weight, int pixels, uint32_t* __restrict out) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    auto* po = reinterpret_cast<uint8_t*>(out);
    const uint16_t wb = static_cast<uint16_t>(weight);
    const uint16_t wa = static_cast<uint16_t>(256 - weight);
    for (int i = 0; i < 4 * pixels; ++i) {
        po[i] = static_cast<uint8_t>((pa[i] * wa + pb[i] * wb) >> 8);
    }
}
// The same with a weight for each byte.
K5_WIDE_VECTORS void BlendBytesWeighted(const uint32_t* __restrict a, const uint32_t* __restrict b,
                                        const uint16_t* __restrict weights, int pixels,
                                        uint32_t* __restrict out) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    auto* po = reinterpret_cast<uint8_t*>(out);
    for (int i = 0; i < 4 * pixels; ++i) {
        uint16_t wb = weights[i];
        po[i] = static_cast<uint8_t>((pa[i] * (256 - wb) + pb[i] * wb) >> 8);
    }
}

// Writes a finished row into the window's pixels, which the display server reads next: past
// the cache (non-temporal stores), so no line of them is read in first only to be overwritten.
// DrawPicture fences them before it returns.
void StreamRowSse2(uint32_t* dest, const uint32_t* row, int n) {
#if defined(__SSE2__)
    int i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(dest + i) & 15) != 0; ++i) dest[i] = row[i];
    for (; i + 4 <= n; i += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
    }
    for (; i < n; ++i) dest[i] = row[i];
#else
    std::memcpy(dest, row, static_cast<size_t>(n) * sizeof(uint32_t));
#endif
}

#if K5_PICK_AVX2
// The same in 32-byte stores: on the processors measured, a quarter less time for a window's
// worth of rows written after the host's sleep between frames.
__attribute__((target("avx2"))) void StreamRowAvx2(uint32_t* dest, const uint32_t* row, int n) {
    int i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(dest + i) & 31) != 0; ++i) dest[i] = row[i];
    for (; i + 8 <= n; i += 8) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dest + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
    }
    for (; i < n; ++i) dest[i] = row[i];
}

// For each whole factor 2 to 4, which of 8 source pixels each lane of the factor's 32-byte
// stores takes: store k, lane j shows pixel (8k + j) / factor.
struct WidenPicks {
    alignas(32) int32_t lane[3][4][8] = {};
    constexpr WidenPicks() {
        for (int f = 2; f <= 4; ++f) {
            for (int k = 0; k < f; ++k) {
                for (int j = 0; j < 8; ++j) lane[f - 2][k][j] = (8 * k + j) / f;
            }
        }
    }
};
constexpr WidenPicks Picks;

// A row of 320 colours, each `factor` (2 to 4) times across, written straight to the window in
// 32-byte stores: no widened copy of the row is made first. `dest` is 32-byte aligned.
__attribute__((target("avx2"))) void WidenStreamAvx2(const uint32_t* line, int factor,
                                                     uint32_t* dest) {
    __m256i picks[4];
    for (int k = 0; k < factor; ++k) {
        picks[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(Picks.lane[factor - 2][k]));
    }
    for (int x = 0; x < SourceW; x += 8, dest += 8 * factor) {
        __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
        for (int k = 0; k < factor; ++k) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dest + 8 * k),
                                _mm256_permutevar8x32_epi32(eight, picks[k]));
        }
    }
}
#endif

using WidenStreamFunction = void (*)(const uint32_t*, int, uint32_t*);

// Null where the processor has no AVX2: rows are widened and then streamed.
WidenStreamFunction PickWidenStream() {
#if K5_PICK_AVX2
    if (__builtin_cpu_supports("avx2")) return WidenStreamAvx2;
#endif
    return nullptr;
}

const WidenStreamFunction WidenStream = PickWidenStream();

using StreamRowFunction = void (*)(uint32_t*, const uint32_t*, int);

StreamRowFunction PickStreamRow() {
#if K5_PICK_AVX2
    if (__builtin_cpu_supports("avx2")) return StreamRowAvx2;
#endif
    return StreamRowSse2;
}

const StreamRowFunction StreamRow = PickStreamRow();

// Whole-factor widths: the vertical blend is made on the 320 source colours and only then
// widened; a row equal to the one above is written again from the same widened row.
void ScaleWholeWidth(PictureScaler& scaler, const uint8_t* pixels, const uint32_t* colours,
                     uint32_t* dest, ptrdiff_t pitch_pixels) {
    const int factor = scaler.layout.factor_x;
    const int w = SourceW * factor;
    const int h = static_cast<int>(scaler.row0.size());
    auto convert = [&](int y, uint32_t* line) {
        const uint8_t* source = pixels + y * SourceW;
        for (int x = 0; x < SourceW; ++x) line[x] = colours[source[x]];
    };
    uint32_t lines[2 * SourceW];
    RowPair<decltype(convert)> colour_rows(lines, SourceW, convert);
    uint32_t blended[SourceW];
    uint32_t* wide = scaler.pair.data();
    const bool fusing = WidenStream != nullptr && factor >= 2 && factor <= 4;
    const uint32_t* line = nullptr;
    bool widened = false;  // `wide` holds `line` widened
    for (int y = 0; y < h; ++y) {
        int r0 = scaler.row0[y];
        int weight = scaler.roww[y];
        bool again = y > 0 && weight == 0 && scaler.roww[y - 1] == 0 && scaler.row0[y - 1] == r0;
        if (!again) {
            line = colour_rows.Row(r0);
            if (weight != 0) {
                BlendBytes(line, colour_rows.Row(scaler.row1[y]), weight, SourceW, blended);
                line = blended;
            }
            widened = false;
        }
        uint32_t* out = dest + y * pitch_pixels;
        if (fusing && (reinterpret_cast<uintptr_t>(out) & 31) == 0) {
            WidenStream(line, factor, out);
            continue;
        }
        if (!widened) Widen(line, factor, wide);
        widened = true;
        StreamRow(out, wide, w);
    }
}

// Any other width: each source row widened once (its colours, the blends at its seams, then a
// pick for each column), then each output row a copy of one widened row or a blend of two.
void ScaleAnyWidth(PictureScaler& scaler, const uint8_t* pixels, const uint32_t* colours,
                   uint32_t* dest, ptrdiff_t pitch_pixels) {
    const int w = static_cast<int>(scaler.col0.size());
    const int h = static_cast<int>(scaler.row0.size());
    uint32_t* row = scaler.row_colours.data();
    const uint16_t* pick = scaler.pick.data();
    auto widen = [&](int y, uint32_t* wide) {
        const uint8_t* source = pixels + y * SourceW;
        for (int x = 0; x < SourceW; ++x) row[x] = colours[source[x]];
        row[SourceW] = row[SourceW - 1];
        for (int k = 0; k < scaler.seam_blends; ++k) {
            BlendBytesWeighted(row, row + 1, scaler.seam_weights.data() + k * 4 * SourceW, SourceW,
                               row + SeamStride * (k + 1));
        }
        for (int x = 0; x < w; ++x) wide[x] = row[pick[x]];
    };
    uint32_t* blended = scaler.pair.data() + 2 * static_cast<size_t>(w);
    RowPair<decltype(widen)> wide_rows(scaler.pair.data(), static_cast<size_t>(w), widen);
    for (int y = 0; y < h; ++y) {
        const uint32_t* out = wide_rows.Row(scaler.row0[y]);
        int weight = scaler.roww[y];
        if (weight != 0) {
            BlendBytes(out, wide_rows.Row(scaler.row1[y]), weight, w, blended);
            out = blended;
        }
        StreamRow(dest + y * pitch_pixels, out, w);
    }
}

void ScalePicture(PictureScaler& scaler, const uint8_t* pixels, const uint32_t* colours,
                  uint32_t* dest, ptrdiff_t pitch_pixels) {
    if (static_cast<int>(scaler.col0.size()) == SourceW * scaler.layout.factor_x &&
        std::all_of(scaler.colw.begin(), scaler.colw.end(), [](int v) { return v == 0; })) {
        ScaleWholeWidth(scaler, pixels, colours, dest, pitch_pixels);
    } else {
        ScaleAnyWidth(scaler, pixels, colours, dest, pitch_pixels);
    }
}

}  // namespace

void ScaleWidenedRows(const PictureScaler& scaler, int y0, int y1, uint32_t* dest,
                      ptrdiff_t pitch_pixels) {
    const int w = static_cast<int>(scaler.col0.size());
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = dest + (y - y0) * pitch_pixels;
        const uint32_t* a = scaler.rows.data() + static_cast<size_t>(scaler.row0[y]) * w;
        uint32_t weight = static_cast<uint32_t>(scaler.roww[y]);
        if (weight == 0) {
            std::memcpy(out, a, static_cast<size_t>(w) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* b = scaler.rows.data() + static_cast<size_t>(scaler.row1[y]) * w;
        for (int x = 0; x < w; ++x) out[x] = BlendPixels(a[x], b[x], weight);
    }
}

void DrawPicture(PictureScaler& scaler, const uint8_t* pixels, const uint8_t* dac,
                 const WindowPixelFormat& format, uint32_t* dest, int pitch_pixels) {
    DacColours rgb;
    DacToColours(dac, rgb);
    uint32_t colours[256];
    if (format.red_shift == 16 && format.green_shift == 8 && format.blue_shift == 0) {
        // The window's pixels are 0x..RRGGBB already (X's and SDL's usual layout).
        for (int i = 0; i < 256; ++i) colours[i] = format.opaque | rgb[i];
    } else {
        for (int i = 0; i < 256; ++i) {
            colours[i] = format.opaque |
                         static_cast<uint32_t>(ColourRed(rgb[i])) << format.red_shift |
                         static_cast<uint32_t>(ColourGreen(rgb[i])) << format.green_shift |
                         static_cast<uint32_t>(ColourBlue(rgb[i])) << format.blue_shift;
        }
    }
    ScalePicture(scaler, pixels, colours, dest, pitch_pixels);
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
