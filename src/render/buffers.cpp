// The whole-buffer operations. Each resolves its segments once and makes one linear pass.
#include "render/buffers.h"

#include <cstring>

#include "machine/memory.h"
#include "machine/timer.h"
#include "machine/video.h"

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
void BlurBuffer(Segment segment) {
    uint8_t* p = SegmentBytes(segment);
    // The value just stored is the next pixel's left neighbour; carrying it in a register keeps
    // the store out of the loop's dependency chain.
    unsigned left = p[0xFFFF];
    for (unsigned k = 0; k < kRowBytes; ++k) {
        left = (left + p[k + 1] + p[(k - kRowBytes) & 0xFFFF] + p[k + kRowBytes]) >> 2;
        p[k] = static_cast<uint8_t>(left);
    }
    // The middle rows have all four neighbours inside the frame.
    for (unsigned k = kRowBytes; k < kFrameBytes - kRowBytes; ++k) {
        left = (left + p[k + 1] + p[k - kRowBytes] + p[k + kRowBytes]) >> 2;
        p[k] = static_cast<uint8_t>(left);
    }
    for (unsigned k = kFrameBytes - kRowBytes; k < kFrameBytes; ++k) {
        left = (left + p[k + 1] + p[k - kRowBytes] + p[(k + kRowBytes) & 0xFFFF]) >> 2;
        p[k] = static_cast<uint8_t>(left);
    }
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
