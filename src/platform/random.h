// The runtime's pseudo-random integers. Never seeded: every run draws the same sequence.
#pragma once
#include <cstdint>

// An integer from 0 to range - 1 (0 when range is 0).
uint16_t Random(uint16_t range);
// Back to the state at program start (for tests).
void ResetRandom();
