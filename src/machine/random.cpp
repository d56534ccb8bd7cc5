#include "machine/random.h"

uint32_t RandSeed = InitialRandSeed;
