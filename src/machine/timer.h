// Time as the demo sees it: the machine's clock (retrace_clock.h) and the waits on it, each of
// which ends at a service point.
#pragma once
#include <cstdint>

#include "machine/retrace_clock.h"

// Switches to the steady clock, as the window's run does (benchmarks use it alone).
void UseRealClock();

// The runtime's millisecond delay: waits at least `ms` (a service point).
void DelayMs(uint16_t ms);

// Returns just after the end of the next vertical blank of the emulated display.
void WaitVerticalRetrace();

// Holds a frame-loop pass to at least one display refresh: returns at once when a refresh has
// passed since the previous call, else waits for the next one. Called at the music query.
void PaceFrame();

// The clock's reading where the program's last wait ended (the virtual clock moves only there,
// so on the virtual clock it is the clock until the next wait).
int64_t LastWaitEndTicks();

// Virtual clock: called after every move of the clock with the new sample index, on the
// program's thread, so the sound kit renders the music exactly up to the clock.
using ClockAdvanceHook = void (*)(uint64_t sampleNow);
void SetClockAdvanceHook(ClockAdvanceHook hook);

// Back to 0 on the virtual clock at the refresh rate of `options`, with its --escape-at and the
// hour's limit of an unattended run (ResetMachine).
struct MachineConfig;
void ResetClock(const MachineConfig& config);
// Back to 0 on the virtual clock for the program's next run (a seek), options unchanged.
void RestartClock();
