// The rotozoomer: two 8.8 accumulators walk the texture; 16-bit wrap-around tiles it, so the
// inner loop needs no bounds test.
#include "render/rotozoom.h"

#include <cstring>

#include "machine/memory.h"
#include "render/trig.h"

namespace {

constexpr int kFrameColumns = 320;
constexpr int kFrameRows = 200;

// C++ integer division truncates toward zero, as the steps want (-383.75 gives -383).
uint16_t ScaledStep(int16_t tableEntry, uint16_t zoom) {
    return static_cast<uint16_t>(int32_t{tableEntry} * int32_t{zoom} / 256);
}

}  // namespace

RotozoomSteps ComputeRotozoomSteps(uint16_t zoom, uint8_t angle) {
    RotozoomSteps steps;
    steps.dUx = ScaledStep(CosTable[angle], zoom);
    steps.dVx = ScaledStep(SinTable[angle], zoom);
    steps.dUy = ScaledStep(TallCosTable[angle], zoom);
    steps.dVy = ScaledStep(TallSinTable[angle], zoom);
    return steps;
}

void Rotozoom(uint16_t centreColumn, uint16_t centreRow, uint16_t zoom, uint8_t angle,
              Segment source, Segment destination) {
    const RotozoomSteps steps = ComputeRotozoomSteps(zoom, angle);
    const uint8_t* __restrict texture = SegmentBytes(source);
    uint8_t* __restrict out = SegmentBytes(destination);

    // The centre sits at column 159 of row 100, because each row adds its step before its first
    // fetch.
    uint16_t rowU = static_cast<uint16_t>(centreColumn - 160 * steps.dUx - 100 * steps.dUy);
    uint16_t rowV = static_cast<uint16_t>(centreRow - 160 * steps.dVx - 100 * steps.dVy);
    // A row is walked in two passes: the 16-bit walk, which vectorises, writes the texel offsets,
    // and the fetch reads them back. Fused, the loop spends more on forming offsets than on
    // moving texels.
    uint16_t texelOffsets[kFrameColumns];
    for (int y = 0; y < kFrameRows; ++y) {
        uint16_t u = rowU;
        uint16_t v = rowV;
        for (int x = 0; x < kFrameColumns; ++x) {
            u = static_cast<uint16_t>(u + steps.dUx);
            v = static_cast<uint16_t>(v + steps.dVx);
            texelOffsets[x] = static_cast<uint16_t>((v & 0xFF00u) | (u >> 8));
        }
        // Eight texels gathered into one word and stored at once: the fetch is bound by memory
        // operations, and this trades seven byte stores for shifts.
        for (int x = 0; x < kFrameColumns; x += 8) {
            uint64_t word = 0;
            for (int k = 0; k < 8; ++k) {
                word |= static_cast<uint64_t>(texture[texelOffsets[x + k]]) << (8 * k);
            }
            std::memcpy(out + x, &word, sizeof word);
        }
        out += kFrameColumns;
        rowU = static_cast<uint16_t>(rowU + steps.dUy);
        rowV = static_cast<uint16_t>(rowV + steps.dVy);
    }
}
