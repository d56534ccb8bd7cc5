// The one machine clock. It counts ticks, a unit fine enough that a millisecond, an audio sample
// and a refresh of the emulated display are whole numbers of ticks, so refresh n begins at the
// same sample in every run and a long recording never drifts.
#include "machine/retrace_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <numeric>

#include "machine/machine_config.h"

int64_t NextLatchNs = INT64_MAX;
// From a latch to the middle of its frame's time on screen (the host writes it); -1: not known.
std::atomic<int64_t> ShownDelayNs{-1};

namespace {

using SteadyClock = std::chrono::steady_clock;

ClockKind Kind = ClockKind::Virtual;
int64_t TicksPerSec = 0;
int64_t PeriodTicks = 0;
int64_t VirtualNow = 0;
SteadyClock::time_point StartTime = SteadyClock::now();
// Real clock: the steady clock's nanoseconds at which the clock read 0. A run that went real
// from a moment other than its start, or that was paused, counts from a later origin.
int64_t RealOriginNs = 0;
// Real clock: the run ahead asked for at the next wait for a refresh, and the total made so far.
int64_t PendingSlewNs = 0;
int64_t SlewedNs = 0;

void SetRefreshRate(const RefreshRate& refresh) {
    uint64_t divisor = std::gcd(refresh.numerator, refresh.denominator);
    uint64_t numerator = refresh.numerator / divisor;
    uint64_t denominator = refresh.denominator / divisor;
    TicksPerSec =
        static_cast<int64_t>(std::lcm(std::lcm(uint64_t{1000}, uint64_t{AudioRateHz}), numerator));
    PeriodTicks =
        static_cast<int64_t>(static_cast<unsigned __int128>(TicksPerSec) * denominator / numerator);
}

int64_t NsToTicks(int64_t ns) {
    return static_cast<int64_t>(static_cast<__int128>(ns) * TicksPerSec / 1000000000);
}

// The nanoseconds from the clock's 0 to tick `ticks`, rounded up: a moment at or after it.
int64_t TicksToNsCeil(int64_t ticks) {
    __int128 scaled = static_cast<__int128>(ticks) * 1000000000;
    return static_cast<int64_t>((scaled + TicksPerSec - 1) / TicksPerSec);
}

}  // namespace

ClockKind CurrentClockKind() {
    return Kind;
}

int64_t ClockTicks() {
    return Kind == ClockKind::Virtual ? VirtualNow : NsToTicks(MonotonicNs() - RealOriginNs);
}
int64_t TicksPerSecond() {
    return TicksPerSec;
}
int64_t TicksPerSample() {
    return TicksPerSec / AudioRateHz;
}
int64_t RefreshPeriodTicks() {
    return PeriodTicks;
}

void SetVirtualTicks(int64_t ticks) {
    VirtualNow = ticks;
}

int64_t RefreshStartNs(int64_t index) {
    return TickStartNs(index * PeriodTicks);
}

int64_t TickStartNs(int64_t ticks) {
    return RealOriginNs + TicksToNsCeil(ticks);
}

int64_t SteadyClockNs(int64_t ns) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               (StartTime + std::chrono::nanoseconds(ns)).time_since_epoch())
        .count();
}

uint64_t VirtualClockSample() {
    return static_cast<uint64_t>(ClockTicks() / TicksPerSample());
}

uint64_t VirtualShownSample() {
    int64_t next = ClockTicks() / PeriodTicks + 1;
    return static_cast<uint64_t>((next * PeriodTicks + PeriodTicks / 2) / TicksPerSample());
}

int64_t ShownMiddleNs() {
    int64_t latch_ns = RefreshStartNs(ClockTicks() / PeriodTicks + 1);
    int64_t delay_ns = ShownDelayNs.load(std::memory_order_relaxed);
    // Nothing shown yet: half a refresh.
    if (delay_ns < 0) delay_ns = TicksToNsCeil(PeriodTicks) / 2;
    return latch_ns + delay_ns;
}

void NoteFrameShown(int64_t latched_ns, int64_t shown_middle_ns) {
    // Smoothed over about eight frames: one late present moves it little.
    int64_t delay_ns = std::max<int64_t>(shown_middle_ns - latched_ns, 0);
    int64_t old_ns = ShownDelayNs.load(std::memory_order_relaxed);
    ShownDelayNs.store(old_ns < 0 ? delay_ns : old_ns + (delay_ns - old_ns) / 8,
                       std::memory_order_relaxed);
}

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - StartTime)
        .count();
}

void SwitchToRealClock() {
    // The real clock goes on from the virtual clock's moment: at the switch it reads that tick
    // (or the one after it), so the refresh under way is the same on both.
    int64_t ticks = VirtualNow;
    RealOriginNs = MonotonicNs() - TicksToNsCeil(ticks);
    PendingSlewNs = 0;
    Kind = ClockKind::Real;
    int64_t refresh = ticks / PeriodTicks;
    // A switch at a refresh's start latches that refresh's frame at once.
    NextLatchNs = RefreshStartNs(ticks % PeriodTicks == 0 ? refresh : refresh + 1);
}

void HoldRealClock(int64_t ns) {
    RealOriginNs += ns;
    if (NextLatchNs != INT64_MAX) NextLatchNs += ns;
}

void SlewRealClock(int64_t ns) {
    PendingSlewNs = ns;
}

int64_t RealClockSlewNs() {
    return SlewedNs;
}

void ApplyRealClockSlew() {
    int64_t ns = PendingSlewNs;
    PendingSlewNs = 0;
    if (Kind != ClockKind::Real || ns == 0) return;
    if (ns < 0) {
        // Held back no further than the start of the refresh under way, which has begun.
        int64_t into = MonotonicNs() - RefreshStartNs(ClockTicks() / PeriodTicks);
        ns = std::max(ns, -std::max<int64_t>(into, 0));
    }
    RealOriginNs -= ns;
    if (NextLatchNs != INT64_MAX) NextLatchNs -= ns;
    SlewedNs += ns;
}

void SwitchToVirtualClock(int64_t ticks) {
    Kind = ClockKind::Virtual;
    VirtualNow = ticks;
    PendingSlewNs = 0;
    NextLatchNs = INT64_MAX;
}

void ResetRetraceClock(const RefreshRate& refresh) {
    Kind = ClockKind::Virtual;
    SetRefreshRate(refresh);
    VirtualNow = 0;
    StartTime = SteadyClock::now();
    RealOriginNs = 0;
    PendingSlewNs = 0;
    SlewedNs = 0;
    NextLatchNs = INT64_MAX;
    ShownDelayNs = -1;
}

namespace {
const bool ClockReady = (ResetRetraceClock(RefreshRate{}), true);
}  // namespace
