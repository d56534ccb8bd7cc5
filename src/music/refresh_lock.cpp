// The refreshes follow the steady clock and the sound its device's clock, so the phase between
// them is wherever the sound happened to start, and it moves with the device's drift (a null sink
// runs up to 0.2 % fast). Left alone, an event would come on screen anywhere within half a refresh
// of its sound, by luck of the run. Each query measures how far the sound heard at the middle of
// the next frame's time on screen is from the sample the virtual clock shows in that frame, modulo
// a refresh, and the clock is nudged by at most a quarter of a millisecond a refresh until they
// agree: motion changes speed by under 2 %, for a fraction of a second.
#include "music/refresh_lock.h"

#include <algorithm>
#include <cmath>

#include "machine/diag.h"
#include "machine/retrace_clock.h"

namespace {

constexpr int SettledReadings = 16;         // the average's length once it has settled
constexpr int FirstStepReadings = 8;        // readings before the first nudge
constexpr double InStepNs = 300e3;          // closer than this, the two are in step
constexpr double StepNs = 250e3;            // the most one refresh is lengthened or shortened by
constexpr double LargestChangeNs = 2e6;     // how far one settled reading can pull the average
constexpr int64_t ShortestReadingNs = 5000000;  // readings closer together say nothing new

int64_t StartTicks = 0;
int Readings = 0;
double ErrorNs = 0;  // the sound ahead of the refreshes, averaged, within half a refresh
uint64_t LastAudible = 0;
int64_t LastNs = 0;
int64_t SlewSeen = 0;
bool LoggedInStep = false;

// Into [-period / 2, period / 2).
double Wrap(double ns, double period_ns) {
    ns = std::fmod(ns, period_ns);
    if (ns >= period_ns / 2) ns -= period_ns;
    if (ns < -period_ns / 2) ns += period_ns;
    return ns;
}

}  // namespace

void StartRefreshLock(int64_t start_ticks) {
    StartTicks = start_ticks;
    Readings = 0;
    SlewSeen = RealClockSlewNs();
    LoggedInStep = false;
}

void KeepRefreshesInStep(int64_t now_ns, uint64_t audible, uint64_t shown) {
    if (CurrentClockKind() != ClockKind::Real) return;
    if (Readings > 0 && now_ns - LastNs < ShortestReadingNs) return;
    const int64_t period = RefreshPeriodTicks();
    const double period_ns = static_cast<double>(period) * 1e9 / static_cast<double>(TicksPerSecond());
    // The nudges made since the last reading moved the refreshes by that much.
    int64_t slewed = RealClockSlewNs();
    ErrorNs -= static_cast<double>(slewed - SlewSeen);
    SlewSeen = slewed;
    // A sound that does not keep pace with the steady clock (a stall, a pause, a new device, the
    // start before anything is heard) says nothing of the phase: start again once it does.
    double heard_ns = static_cast<double>(static_cast<int64_t>(audible - LastAudible)) * 1e9 /
                      AudioRateHz;
    double passed_ns = static_cast<double>(now_ns - LastNs);
    bool keeping_pace = heard_ns > passed_ns / 2 && heard_ns < passed_ns * 2;
    LastAudible = audible;
    LastNs = now_ns;
    if (!keeping_pace) {
        Readings = 0;
        SlewRealClock(0);
        return;
    }
    int64_t next = ClockTicks() / period + 1;
    double want = static_cast<double>(next * period + period / 2 - StartTicks) /
                  static_cast<double>(TicksPerSample());
    double error_ns = Wrap((static_cast<double>(shown) - want) * 1e9 / AudioRateHz, period_ns);
    if (Readings == 0) {
        ErrorNs = error_ns;
    } else {
        double change = Wrap(error_ns - ErrorNs, period_ns);
        if (Readings >= SettledReadings) change = std::clamp(change, -LargestChangeNs, LargestChangeNs);
        ErrorNs = Wrap(ErrorNs + change / std::min(Readings + 1, SettledReadings), period_ns);
    }
    ++Readings;
    if (Readings < FirstStepReadings) return;
    if (std::abs(ErrorNs) <= InStepNs) {
        SlewRealClock(0);
        if (!LoggedInStep) {
            LoggedInStep = true;
            DiagnosticLog("refreshes in step with the sound: the clock moved %+.2f ms in all",
                          static_cast<double>(RealClockSlewNs()) / 1e6);
        }
        return;
    }
    SlewRealClock(std::llround(std::clamp(ErrorNs, -StepNs, StepNs)));
}
