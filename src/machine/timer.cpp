// The one platform clock. It counts ticks, a unit fine enough that a millisecond, an audio sample
// and a refresh of the emulated display are whole numbers of ticks, so refresh n begins at the
// same sample in every run and a long recording never drifts.
#include "machine/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <numeric>

#include "machine/capture.h"
#include "machine/host.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/runtime.h"
#include "machine/trace.h"
#include "machine/video.h"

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
constexpr int64_t NoPace = INT64_MIN;
int64_t LastPaceRefresh = NoPace;
ClockAdvanceHook AdvanceHook = nullptr;
int64_t EscapeAtTicks = -1;  // -1: none, or already queued
// --offline and --record end after an hour of virtual time: a module that never reaches its
// end (orders pointing past its patterns) must not run until the disk is full.
constexpr int64_t VirtualHourSeconds = 3600;
int64_t VirtualLimitTicks = -1;  // -1: none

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

// Virtual clock: moves to `ticks`, lets the sound kit render up to it, writes the frames of the
// refreshes that began meanwhile (recorder and capture output) and presses Escape when --escape-at has come.
void MoveVirtualClock(int64_t ticks) {
    VirtualNow = ticks;
    if (AdvanceHook != nullptr) AdvanceHook(VirtualClockSample());
    Host().frames_up_to_clock();
    CaptureFramesUpToClock();
    if (VirtualLimitTicks >= 0 && VirtualNow >= VirtualLimitTicks) {
        VirtualLimitTicks = -1;
        throw ProcessExit{1,
                          "kelvas5: stopped after an hour of virtual time without the end of the "
                          "demo (--escape-at SECONDS runs longer)\n"};
    }
    if (EscapeAtTicks >= 0 && VirtualNow >= EscapeAtTicks) {
        EscapeAtTicks = -1;
        QueueScanCode(0x01);
        QueueScanCode(0x81);
    }
}

// The program's sleep on the real clock: until `ns` after the platform started, as an absolute
// deadline on the steady clock, so no drift comes from the time taken to compute the wait.
void SleepUntilNs(int64_t ns) {
    Host().wait_until(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           (StartTime + std::chrono::nanoseconds(ns)).time_since_epoch())
                           .count());
}

// Waits until refresh `index` has begun, serving the host at each refresh on the way.
void WaitForRefresh(int64_t index) {
    if (Kind == ClockKind::Virtual) {
        if (index * PeriodTicks > VirtualNow) MoveVirtualClock(index * PeriodTicks);
        ServicePoint();
        return;
    }
    int64_t target_ns = RefreshStartNs(index);
    while (MonotonicNs() < target_ns) {
        SleepUntilNs(std::min(target_ns, NextLatchNs));
        ServicePoint();
    }
    ServicePoint();
}

}  // namespace

ClockKind CurrentClockKind() {
    return Kind;
}

int64_t ClockTicks() {
    return Kind == ClockKind::Virtual ? VirtualNow : NsToTicks(MonotonicNs());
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

int64_t RefreshStartNs(int64_t index) {
    __int128 scaled = static_cast<__int128>(index) * PeriodTicks * 1000000000;
    return static_cast<int64_t>((scaled + TicksPerSec - 1) / TicksPerSec);
}

void DelayMs(uint16_t ms) {
    NotifyPlatformObserver("DelayMs", ms);
    int64_t ticks = static_cast<int64_t>(ms) * (TicksPerSec / 1000);
    if (Kind == ClockKind::Virtual) {
        int64_t target = VirtualNow + ticks;
        // --escape-at's key comes during the delay, as a key's interrupt would: at the first
        // refresh from its moment, like a key pressed in a frame loop.
        if (EscapeAtTicks > VirtualNow && EscapeAtTicks < target) {
            int64_t refresh = (EscapeAtTicks + PeriodTicks - 1) / PeriodTicks;
            MoveVirtualClock(std::min(target, refresh * PeriodTicks));
            ServicePoint();
        }
        if (target > VirtualNow) MoveVirtualClock(target);
        ServicePoint();
        return;
    }
    int64_t deadline_ns = MonotonicNs() + static_cast<int64_t>(ms) * 1000000;
    do {
        SleepUntilNs(std::min(deadline_ns, NextLatchNs));
        ServicePoint();
    } while (MonotonicNs() < deadline_ns);
}

void WaitVerticalRetrace() {
    NotifyPlatformObserver("WaitVerticalRetrace", 0);
    WaitForRefresh(ClockTicks() / PeriodTicks + 1);
}

void PaceFrame() {
    NotifyPlatformObserver("PaceFrame", 0);
    int64_t refresh = ClockTicks() / PeriodTicks;
    if (LastPaceRefresh == NoPace || refresh > LastPaceRefresh) {
        LastPaceRefresh = refresh;
        ServicePoint();
        return;
    }
    WaitForRefresh(refresh + 1);
    LastPaceRefresh = ClockTicks() / PeriodTicks;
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
    if (delay_ns < 0) delay_ns = RefreshStartNs(1) / 2;  // nothing shown yet
    return latch_ns + delay_ns;
}

void NoteFrameShown(int64_t latched_ns, int64_t shown_middle_ns) {
    // Smoothed over about eight frames: one late present moves it little.
    int64_t delay_ns = std::max<int64_t>(shown_middle_ns - latched_ns, 0);
    int64_t old_ns = ShownDelayNs.load(std::memory_order_relaxed);
    ShownDelayNs.store(old_ns < 0 ? delay_ns : old_ns + (delay_ns - old_ns) / 8,
                       std::memory_order_relaxed);
}

void SetClockAdvanceHook(ClockAdvanceHook hook) {
    AdvanceHook = hook;
}

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - StartTime)
        .count();
}

void UseRealClock() {
    Kind = ClockKind::Real;
    EscapeAtTicks = -1;
    NextLatchNs = RefreshStartNs(ClockTicks() / PeriodTicks + 1);
}

void ResetClock(const PlatformOptions& options) {
    Kind = ClockKind::Virtual;
    SetRefreshRate(options.refresh);
    VirtualNow = 0;
    StartTime = SteadyClock::now();
    LastPaceRefresh = NoPace;
    AdvanceHook = nullptr;
    NextLatchNs = INT64_MAX;
    ShownDelayNs = -1;
    EscapeAtTicks = -1;
    long double escape_at = options.escapeAtSeconds ? *options.escapeAtSeconds : 0;
    if (options.escapeAtSeconds) {
        // Far beyond any run, and still inside the clock's 64 bits.
        long double ticks = escape_at * static_cast<long double>(TicksPerSec);
        long double most = static_cast<long double>(INT64_MAX / 2);
        EscapeAtTicks = !(ticks > 0) ? 0 : ticks > most ? INT64_MAX / 2 : std::llround(ticks);
    }
    bool unattended = options.offline || !options.recordDir.empty();
    VirtualLimitTicks = unattended && escape_at <= VirtualHourSeconds
                            ? VirtualHourSeconds * TicksPerSec
                            : -1;
}

namespace {
const bool ClockReady = (ResetClock(PlatformOptions{}), true);
}  // namespace
