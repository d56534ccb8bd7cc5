/*
 * Defines the generator's shared seed and hands ResetRandom to a ProgramStateReset.
 */
#include "machine/random.h"

#include "machine/transport_run.h"

uint32_t RandSeed = InitialRandSeed;

namespace {
const ProgramStateReset SeedBack(ResetRandom);
}  // namespace
