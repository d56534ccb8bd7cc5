// Time as the demo sees it. One platform clock: real (the steady clock) or virtual (moves only
// when the program waits; exact integers, so frame n always starts at the same audio sample).
#pragma once
#include <cstdint>

enum class ClockKind { Real, Virtual };
ClockKind CurrentClockKind();
// Switches to the steady clock, as RunPlatform does for the window (benchmarks use it alone).
void UseRealClock();

// The runtime's millisecond delay: waits at least `ms` (a service point).
void DelayMs(uint16_t ms);

// Holds a frame-loop pass to at least one display refresh: returns at once when a refresh has
// passed since the previous call, else waits for the next one. Called at the music query.
void PaceFrame();

// Rate of audio samples on both clocks.
inline constexpr int AudioRateHz = 44100;

// Virtual clock: the audio sample at the current moment, floor(t x 44100), exact.
uint64_t VirtualClockSample();

// Where the picture drawn now will be in the middle of its time on screen. Virtual clock: the
// audio sample at the middle of the next refresh, the one whose recorded frame shows it. Real
// clock: MonotonicNs at the middle of the host's refresh that shows the frame latched at the next
// refresh, by the host's measure of how long a latched frame takes to reach the screen.
uint64_t VirtualShownSample();
int64_t ShownMiddleNs();

// Virtual clock: called after every move of the clock with the new sample index, on the
// program's thread, so the sound kit renders the music exactly up to the clock.
using ClockAdvanceHook = void (*)(uint64_t sampleNow);
void SetClockAdvanceHook(ClockAdvanceHook hook);

// Steady clock in nanoseconds since the platform started (both clocks).
int64_t MonotonicNs();

// --- The clock's inside, for the machine's files and its hosts.
// Back to 0 (virtual) or the steady clock's now (real), at the refresh rate of `options`.
struct PlatformOptions;
void ResetClock(const PlatformOptions& options);
// The clock in ticks since the platform started: ticks are chosen so that a millisecond, an
// audio sample and a display refresh are all whole numbers of them.
int64_t ClockTicks();
int64_t TicksPerSecond();
int64_t TicksPerSample();
int64_t RefreshPeriodTicks();
// Real clock: the steady clock's nanoseconds at which refresh `index` begins.
int64_t RefreshStartNs(int64_t index);
// Real clock: the nanoseconds of the next latch; ServicePoint compares against it alone.
extern int64_t NextLatchNs;
// The host: a frame latched at `latched_ns` is on screen around `shown_middle_ns` (the middle of
// the host refresh it is shown in); the music query looks that far ahead.
void NoteFrameShown(int64_t latched_ns, int64_t shown_middle_ns);
