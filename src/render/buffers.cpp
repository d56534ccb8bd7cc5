// The whole-buffer operations. Each resolves its segments once and makes one linear pass.
#include "render/buffers.h"

#include <algorithm>
#include <cstring>

#include "machine/memory.h"
#include "machine/timer.h"
#include "machine/video.h"
#include "render/lanes.h"

Segment BufA = 0, BufB = 0, BufC = 0, BufD = 0, BufE = 0, BufF = 0;

namespace {

constexpr int kBufferBytes = 65536;
constexpr int kFrameBytes = 64000;
constexpr int kRowBytes = 320;

}  // namespace

// Source and destination are always different blocks, so the order of the moves cannot be
// observed. Fixed 32-byte moves rather than memcpy: for 64 KB glibc takes `rep movsb`, which some
// AMD cores run ten times slower when the destination lies just past the source modulo 4 KB, as
// two separately allocated blocks often do.
void CopyBuffer(Segment source, Segment destination) {
    const uint8_t* __restrict src = SegmentBytes(source);
    uint8_t* __restrict dst = SegmentBytes(destination);
    constexpr int kChunkBytes = 32;
    for (int k = 0; k < kBufferBytes; k += kChunkBytes) std::memcpy(dst + k, src + k, kChunkBytes);
    if (destination == ScreenSegment) ServicePoint();
}

void ClearBuffer(Segment segment) {
    uint8_t* dst = SegmentBytes(segment);
    std::memset(dst, 0, kBufferBytes);
    if (segment == ScreenSegment) ServicePoint();
}

void AverageInto(Segment source, Segment destination) {
    const uint8_t* __restrict src = SegmentBytes(source);
    uint8_t* __restrict dst = SegmentBytes(destination);
    // (s + d) >> 1 without widening: the common bits plus half the differing ones, which keeps
    // the vectorised loop in byte lanes.
    for (int k = 0; k < kFrameBytes; ++k) {
        const uint8_t s = src[k];
        const uint8_t d = dst[k];
        dst[k] = static_cast<uint8_t>((s & d) + ((s ^ d) >> 1));
    }
}

// The blur walks in place, so the left and upper neighbours are already smoothed while the right
// and lower ones are not; that is what smears light to the right and down. Neighbours wrap inside
// the block, so the top and bottom rows read the tail, which is never written.
//
// Each pixel is (left + s) >> 2, s the sum of its other three neighbours, and the left one is
// the pixel just made: a chain through the whole frame that a plain loop walks at the speed of
// one add and one shift per pixel. Since floor((floor(x / 4) + s) / 4) = floor((x + 4s) / 16),
// eight steps fold into one: with W[k] the eight s up to pixel k weighted 1, 4, ... 4^7,
//     L[k] = (L[k-8] + W[k]) >> 16,
// exactly. W has 24 bits; as L[k-8] is at most 255, that is W's high 16 bits, plus 1 where its
// low 16 bits carry when L[k-8] is added to them. So eight pixels come at once from the eight
// before them by one compare and one subtraction, and the rest is sums along the row that
// vectorise.
namespace {

K5_WIDE_VECTORS void BlurFrame(uint8_t* p) {
    // Index 8 + x is column x of the row; indices 0 to 7 carry the previous row's last values.
    // sums: the right, upper and lower neighbours; pairs: two sums weighted 1 and 4; quads: two
    // pairs weighted 1 and 16. W is a quad and 256 times the quad four pixels on.
    alignas(16) uint16_t sums[8 + kRowBytes];
    alignas(16) uint16_t pairs[8 + kRowBytes];
    alignas(16) uint16_t quads[8 + kRowBytes];
    // The first pixel's left neighbour is the last byte of the block. Taken as the end of a chain
    // that ran through zeros, the first row needs no case of its own: the eight values before
    // pixel 0 are 0 but the last, and the sum before it is four times that byte, which gives it.
    // Quads are at most 765 * 85, those of the made-up sums 65280: all fit 16 bits.
    const uint8_t first = p[0xFFFF];
    SignedLanes16x8 left = {0, 0, 0, 0, 0, 0, 0, first};
    std::memset(sums, 0, 8 * sizeof sums[0]);
    sums[7] = static_cast<uint16_t>(4 * first);
    for (int row = 0; row < kFrameBytes / kRowBytes; ++row) {
        uint8_t* line = p + row * kRowBytes;
        const uint8_t* up = row == 0 ? p + kBufferBytes - kRowBytes : line - kRowBytes;
        const uint8_t* down = line + kRowBytes;
        for (int x = 0; x < kRowBytes; ++x) {
            sums[8 + x] = static_cast<uint16_t>(line[x + 1] + up[x] + down[x]);
        }
        for (int i = 1; i < 8 + kRowBytes; ++i) {
            pairs[i] = static_cast<uint16_t>(sums[i - 1] + 4 * sums[i]);
        }
        for (int i = 3; i < 8 + kRowBytes; ++i) {
            quads[i] = static_cast<uint16_t>(pairs[i - 2] + 16 * pairs[i]);
        }
        for (int x = 0; x < kRowBytes; x += 8) {
            // W = older + 256 * newer, as its high half (with the carry of the low one) and its
            // low half.
            const Lanes16x8 older = LoadLanes<Lanes16x8>(quads + 4 + x);
            const Lanes16x8 newer = LoadLanes<Lanes16x8>(quads + 8 + x);
            const Lanes16x8 low = older + (newer << 8);
            const Lanes16x8 high = (newer >> 8) + (static_cast<Lanes16x8>(low < older) & 1);
            // L[k-8] + low carries where L[k-8] > ~low. Capped at 255, the bound compares with
            // L[k-8] as a signed number, and a compare that holds is -1.
            const Lanes16x8 room = ~low;
            const Lanes16x8 roomy = static_cast<Lanes16x8>(room >= 255);
            const SignedLanes16x8 bound = AsLanes<SignedLanes16x8>((room & ~roomy) | (255 & roomy));
            left = AsLanes<SignedLanes16x8>(high) - (left > bound);
            StoreLanes(line + x, __builtin_convertvector(left, Lanes8x8));
        }
        std::memcpy(sums, sums + kRowBytes, 8 * sizeof sums[0]);
    }
}

}  // namespace

void BlurBuffer(Segment segment) {
    BlurFrame(SegmentBytes(segment));
}

void OverlayNonZero(Segment source, Segment destination) {
    const uint8_t* __restrict src = SegmentBytes(source);
    uint8_t* __restrict dst = SegmentBytes(destination);
    for (int k = 0; k < kFrameBytes; ++k) {
        dst[k] = src[k] != 0 ? src[k] : dst[k];
    }
}

void WaitRetrace() {
    WaitVerticalRetrace();
}
