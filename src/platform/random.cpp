#include "platform/random.h"

namespace {
// A 32-bit linear congruential generator; the high bits scale the draw into the range, so
// small ranges do not see the weak low bits.
constexpr uint32_t InitialRandSeed = 0x4B35A7E1;
uint32_t RandSeed = InitialRandSeed;
}  // namespace

uint16_t Random(uint16_t range) {
    RandSeed = RandSeed * 1664525u + 1013904223u;
    return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * range) >> 32);
}

void ResetRandom() { RandSeed = InitialRandSeed; }
