// The program's waits on the machine clock (retrace_clock.cpp): the runtime's delay, the wait for
// the vertical retrace and the frame pacing, each ending at a service point. On the virtual clock
// a wait moves the clock, and every move feeds the sound kit, the host's frames and the capture
// output in a fixed order.
#include "machine/timer.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "machine/machine_config.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/runtime.h"
#include "machine/trace.h"
#include "machine/transport_run.h"
#include "machine/video.h"

namespace {

constexpr int64_t NoPace = INT64_MIN;
int64_t LastPaceRefresh = NoPace;
ClockAdvanceHook AdvanceHook = nullptr;
int64_t EscapeAtTicks = -1;  // -1: none, or already queued
// An unattended run (--offline, --record, --video) ends after an hour of virtual time: a module that never reaches its
// end (orders pointing past its patterns) must not run until the disk is full.
constexpr int64_t VirtualHourSeconds = 3600;
int64_t VirtualLimitTicks = -1;  // -1: none
// Where the last wait ended: what the virtual clock reads until the next one, on either clock.
int64_t WaitEndTicks = 0;

// Virtual clock: moves to `ticks`, lets the sound kit render up to it, writes the frames of the
// refreshes that began meanwhile to the host and presses Escape when --escape-at
// has come. A real-time run that starts at a later moment stops the virtual clock there and goes
// real.
void MoveVirtualClock(int64_t ticks) {
    int64_t go_real_at = GoRealAtTicks();
    bool go_real = ticks >= go_real_at;
    SetVirtualTicks(go_real ? go_real_at : ticks);
    if (AdvanceHook != nullptr) AdvanceHook(VirtualClockSample());
    HandFramesUpToClock();
    if (Host().virtual_clock_moved != nullptr) Host().virtual_clock_moved();
    if (VirtualLimitTicks >= 0 && ClockTicks() >= VirtualLimitTicks) {
        VirtualLimitTicks = -1;
        throw ProcessExit{1,
                          "kelvas5: stopped after an hour of virtual time without the end of the "
                          "demo (--escape-at SECONDS runs longer)\n"};
    }
    if (EscapeAtTicks >= 0 && ClockTicks() >= EscapeAtTicks) {
        EscapeAtTicks = -1;
        QueueScanCode(0x01);
        QueueScanCode(0x81);
    }
    if (go_real) GoReal();
}

// The program's sleep on the real clock: until `ns` after the machine started, as an absolute
// deadline on the steady clock, so no drift comes from the time taken to compute the wait.
void SleepUntilNs(int64_t ns) {
    Host().wait_until(SteadyClockNs(ns));
}

// Waits until refresh `index` has begun, serving the host at each refresh on the way. The
// viewer's requests are taken at each of them (a pause holds the real clock, so the refresh's
// start is asked for again).
void WaitForRefresh(int64_t index) {
    if (CurrentClockKind() == ClockKind::Virtual) {
        int64_t period = RefreshPeriodTicks();
        if (index * period > ClockTicks()) MoveVirtualClock(index * period);
        if (CurrentClockKind() == ClockKind::Virtual) {
            WaitEndTicks = ClockTicks();
            ServicePoint();
            TakeViewerRequests();
            return;
        }
    }
    WaitEndTicks = std::max(WaitEndTicks, index * RefreshPeriodTicks());
    ApplyRealClockSlew();
    int64_t target_ns = 0;
    while (MonotonicNs() < (target_ns = RefreshStartNs(index))) {
        SleepUntilNs(std::min(target_ns, NextLatchNs));
        ServicePoint();
        TakeViewerRequests();
    }
    ServicePoint();
    TakeViewerRequests();
}

}  // namespace

void DelayMs(uint16_t ms) {
    NotifyPlatformObserver("DelayMs", ms);
    int64_t ticks = static_cast<int64_t>(ms) * (TicksPerSecond() / 1000);
    if (CurrentClockKind() == ClockKind::Virtual) {
        int64_t now = ClockTicks();
        int64_t target = now + ticks;
        // --escape-at's key comes during the delay, as a key's interrupt would: at the first
        // refresh from its moment, like a key pressed in a frame loop.
        if (EscapeAtTicks > now && EscapeAtTicks < target) {
            int64_t period = RefreshPeriodTicks();
            int64_t refresh = (EscapeAtTicks + period - 1) / period;
            MoveVirtualClock(std::min(target, refresh * period));
            ServicePoint();
        }
        if (target > ClockTicks()) MoveVirtualClock(target);
        WaitEndTicks = ClockTicks();
        if (CurrentClockKind() == ClockKind::Virtual) {
            ServicePoint();
            TakeViewerRequests();
            return;
        }
        // The run went real during the delay: the rest of it passes in real time.
        ticks = target - ClockTicks();
    }
    // On the clock's own ticks, so that a pause (which holds the clock) lengthens the delay.
    int64_t deadline = ClockTicks() + ticks;
    // The virtual clock would have gone on from the last wait's end, not from now.
    WaitEndTicks += ticks;
    do {
        SleepUntilNs(std::min(TickStartNs(deadline), NextLatchNs));
        ServicePoint();
        TakeViewerRequests();
    } while (ClockTicks() < deadline);
}

void WaitVerticalRetrace() {
    NotifyPlatformObserver("WaitVerticalRetrace", 0);
    WaitForRefresh(ClockTicks() / RefreshPeriodTicks() + 1);
}

void PaceFrame() {
    NotifyPlatformObserver("PaceFrame", 0);
    int64_t refresh = ClockTicks() / RefreshPeriodTicks();
    if (LastPaceRefresh == NoPace || refresh > LastPaceRefresh) {
        LastPaceRefresh = refresh;
        ServicePoint();
        return;
    }
    WaitForRefresh(refresh + 1);
    LastPaceRefresh = ClockTicks() / RefreshPeriodTicks();
}

int64_t LastWaitEndTicks() {
    return WaitEndTicks;
}

void SetClockAdvanceHook(ClockAdvanceHook hook) {
    AdvanceHook = hook;
}

void UseRealClock() {
    SwitchToRealClock();
    EscapeAtTicks = -1;
}

void RestartClock() {
    SwitchToVirtualClock(0);
    WaitEndTicks = 0;
    LastPaceRefresh = NoPace;
    AdvanceHook = nullptr;
}

void ResetClock(const MachineConfig& options) {
    ResetRetraceClock(options.refresh);
    WaitEndTicks = 0;
    LastPaceRefresh = NoPace;
    AdvanceHook = nullptr;
    EscapeAtTicks = -1;
    int64_t ticks_per_second = TicksPerSecond();
    long double escape_at = options.escapeAtSeconds ? *options.escapeAtSeconds : 0;
    if (options.escapeAtSeconds) {
        // Far beyond any run, and still inside the clock's 64 bits.
        long double ticks = escape_at * static_cast<long double>(ticks_per_second);
        long double most = static_cast<long double>(INT64_MAX / 2);
        EscapeAtTicks = !(ticks > 0) ? 0 : ticks > most ? INT64_MAX / 2 : std::llround(ticks);
    }
    VirtualLimitTicks =
        options.unattended && escape_at <= VirtualHourSeconds ? VirtualHourSeconds * ticks_per_second : -1;
}
