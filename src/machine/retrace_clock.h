// The machine's clock: real (the steady clock) or virtual (moves only when the program waits;
// exact integers, so frame n always starts at the same audio sample). The waits on it are in
// timer.h.
#pragma once
#include <cstdint>

enum class ClockKind { Real, Virtual };
ClockKind CurrentClockKind();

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

// Steady clock in nanoseconds since the machine started (both clocks).
int64_t MonotonicNs();

// --- The clock's inside, for the machine's files and its hosts.
// The clock in ticks since the machine started: ticks are chosen so that a millisecond, an
// audio sample and a display refresh are all whole numbers of them.
int64_t ClockTicks();
int64_t TicksPerSecond();
int64_t TicksPerSample();
int64_t RefreshPeriodTicks();
// Real clock: the steady clock's nanoseconds at which refresh `index` begins.
int64_t RefreshStartNs(int64_t index);
// Real clock: the steady clock's nanoseconds at which the clock reads `ticks`.
int64_t TickStartNs(int64_t ticks);
// Real clock: the nanoseconds of the next latch; ServicePoint compares against it alone.
extern int64_t NextLatchNs;
// The host: a frame latched at `latched_ns` is on screen around `shown_middle_ns` (the middle of
// the host refresh it is shown in); the music query looks that far ahead.
void NoteFrameShown(int64_t latched_ns, int64_t shown_middle_ns);

// Real clock: the clock runs `ns` ahead (negative: holds back that long) at the program's next
// wait for a refresh, so no reading in between sees it move; a later call replaces one not yet
// made. The music keeps the refreshes in step with the sound this way. RealClockSlewNs is the
// total made so far; ApplyRealClockSlew makes the one asked for (the waits call it).
void SlewRealClock(int64_t ns);
int64_t RealClockSlewNs();
void ApplyRealClockSlew();

// For the waits (timer.cpp): the virtual clock set to `ticks`; `ns` after the machine started
// as the steady clock's count since its epoch; the switch to the steady clock, which goes on
// from the virtual clock's moment; the real clock held for `ns` (a pause); back to the virtual
// clock at `ticks` (a seek runs there); back to 0 on the virtual clock at `refresh`.
struct RefreshRate;
void SetVirtualTicks(int64_t ticks);
int64_t SteadyClockNs(int64_t ns);
void SwitchToRealClock();
void HoldRealClock(int64_t ns);
void SwitchToVirtualClock(int64_t ticks);
void ResetRetraceClock(const RefreshRate& refresh);
