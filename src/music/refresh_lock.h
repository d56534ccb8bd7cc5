// Real time keeps the emulated display's refreshes in step with the sound: each frame then shows,
// in the middle of its time on screen, the music it shows on the virtual clock, so a musical event
// comes on screen as close to its sound as the recording has it.
#pragma once
#include <cstdint>

// The music began where the virtual clock read `start_ticks`.
void StartRefreshLock(int64_t start_ticks);

// At each music query on the real clock: `audible` is the module sample heard at `now_ns`,
// `shown` the one heard in the middle of the next latched frame's time on screen. Asks the clock
// to run a little ahead or to hold back at the next wait where the two are out of step, and
// returns the sample the query answers with: `shown` itself until the two have been compared a
// while (and again after a stall), then the average of that comparison on the refreshes' grid.
uint64_t KeepRefreshesInStep(int64_t now_ns, uint64_t audible, uint64_t shown);
