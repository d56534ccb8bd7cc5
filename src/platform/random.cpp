/*
 * Defines the one generator state that all callers of Random share.
 */
#include "platform/random.h"

uint32_t RandSeed = InitialRandSeed;
