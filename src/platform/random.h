// The runtime's pseudo-random integers. Never seeded: every run draws the same sequence.
#pragma once
#include <cstdint>

// A 32-bit linear congruential generator; the high bits scale the draw into the range, so
// small ranges do not see the weak low bits. Inline: scene 1 draws once per empty pixel.
inline constexpr uint32_t InitialRandSeed = 0x4B35A7E1;
extern uint32_t RandSeed;

// An integer from 0 to range - 1 (0 when range is 0).
inline uint16_t Random(uint16_t range) {
    RandSeed = RandSeed * 1664525u + 1013904223u;
    return static_cast<uint16_t>((static_cast<uint64_t>(RandSeed) * range) >> 32);
}

// Back to the state at program start (for tests).
inline void ResetRandom() { RandSeed = InitialRandSeed; }
