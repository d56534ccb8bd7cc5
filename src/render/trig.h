// Sine and cosine for the rotozoomer, a full turn in 256 steps, built once at start-up.
#pragma once
#include <cstdint>

extern int16_t SinTable[256];
extern int16_t CosTable[256];
extern int16_t TallSinTable[256];
extern int16_t TallCosTable[256];

void BuildTrigTables();
