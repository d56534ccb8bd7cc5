// No Sound on the virtual clock: the mix is handed over exactly up to the clock, every sample of
// it from the clock's start (the silence before the music too) to the host's `audio_mixed`.
// Everything here is the program's thread's.
#pragma once
#include <cstdint>

// Renders in the clock's advance hook from now on, with the mix-ahead helper; and no more once
// the mix is handed over up to clock sample `clock_sample`.
void VirtualDeviceOpen();
void VirtualDeviceClose(uint64_t clock_sample);
// Hands the mix over up to clock sample `clock_sample`.
void VirtualCatchUp(uint64_t clock_sample);
// The module that starts now begins at the clock's sample now.
void VirtualEngineStarts();
// The module samples heard by now (the mix caught up with the clock), and heard in the middle of
// the next refresh; the clock's sample at which the module started.
uint64_t VirtualHeard();
uint64_t VirtualShown();
uint64_t VirtualEngineStart();
