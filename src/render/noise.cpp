// The draws for empty pixels are the generator's sequence in order, so the noise of a frame is
// fixed by where its empty pixels lie. Sixteen pixels at a time: the draws for a group's empty
// pixels are made at once from the seed before it, rather than one after another through the
// generator's multiply, and the seed then jumps over the draws taken.
#include "render/noise.h"

#include <bit>
#include <cstring>

#include "machine/memory.h"
#include "machine/random.h"
#include "render/lanes.h"

namespace {

constexpr int FramePixels = 64000;
constexpr int GroupPixels = 16;

// The generator n steps on from any seed: seed * mul[n] + add[n], from the factor and the term of
// one step (NextRandSeed's; a test holds the two together).
struct RandJumps {
    uint32_t mul[GroupPixels + 1];
    uint32_t add[GroupPixels + 1];
};
constexpr RandJumps MakeRandJumps() {
    const uint32_t add = 1013904223u;
    const uint32_t mul = 1664525u;
    RandJumps jumps{};
    jumps.mul[0] = 1;
    for (int n = 1; n <= GroupPixels; ++n) {
        jumps.mul[n] = jumps.mul[n - 1] * mul;
        jumps.add[n] = jumps.add[n - 1] * mul + add;
    }
    return jumps;
}
constexpr RandJumps Jumps = MakeRandJumps();

// The noise values of the next 16 draws from seed, side by side.
K5_WIDE_VECTORS void NoiseDraws(uint32_t seed, uint8_t* draws) {
    for (int n = 0; n < GroupPixels; ++n) {
        const uint32_t drawn = seed * Jumps.mul[n + 1] + Jumps.add[n + 1];
        draws[n] = static_cast<uint8_t>(64 + RandomFromSeed(drawn, 24));
    }
}

}  // namespace

void AddNoise(Segment segment) {
    uint8_t* a = SegmentBytes(segment);
    uint32_t seed = RandSeed;
    for (int k = 0; k < FramePixels; k += GroupPixels) {
        uint32_t empty = LaneMask(LoadLanes<Lanes8x16>(a + k) == 0);
        if (empty == 0) continue;
        uint8_t draws[GroupPixels];
        NoiseDraws(seed, draws);
        int taken = 0;
        if (empty == 0xFFFF) {
            std::memcpy(a + k, draws, sizeof draws);
            taken = GroupPixels;
        } else {
            for (; empty != 0; empty &= empty - 1) {
                a[k + std::countr_zero(empty)] = draws[taken++];
            }
        }
        seed = seed * Jumps.mul[taken] + Jumps.add[taken];
    }
    RandSeed = seed;
}
