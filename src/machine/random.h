// The runtime's pseudo-random integers. Never seeded: every run draws the same sequence.
#pragma once
#include <cstdint>

// A 32-bit linear congruential generator; the high bits scale the draw into the range, so
// small ranges do not see the weak low bits. Inline: scene 1 draws once per empty pixel.
inline constexpr uint32_t InitialRandSeed = 0x4B35A7E1;
extern uint32_t RandSeed;

// One step of the generator, and the draw a seed gives for a range. A loop that draws many
// values keeps the seed in a local and stores it back once: its pixel stores could alias the
// global and force it through memory at every draw.
inline uint32_t NextRandSeed(uint32_t seed) { return seed * 1664525u + 1013904223u; }
inline uint16_t RandomFromSeed(uint32_t seed, uint16_t range) {
    return static_cast<uint16_t>((static_cast<uint64_t>(seed) * range) >> 32);
}

// An integer from 0 to range - 1 (0 when range is 0).
inline uint16_t Random(uint16_t range) {
    RandSeed = NextRandSeed(RandSeed);
    return RandomFromSeed(RandSeed, range);
}

// Back to the state at program start (for tests).
inline void ResetRandom() { RandSeed = InitialRandSeed; }
