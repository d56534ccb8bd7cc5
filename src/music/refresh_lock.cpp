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

constexpr int SettledReadings = 16;      // the average's length once it has settled
constexpr int FirstStepReadings = 8;     // readings before the first nudge
constexpr double InStepNs = 300e3;       // closer than this, the two are in step
constexpr double StepNs = 250e3;         // the most one refresh is lengthened or shortened by
constexpr double LargestChangeNs = 2e6;  // how far one settled reading can pull the average
constexpr int64_t ShortestReadingNs = 5000000;  // readings closer together say nothing new

int64_t StartTicks = 0;
int Readings = 0;
// How far the sound heard at a frame's middle is ahead of the sample the virtual clock shows in
// that frame, averaged: whole refreshes (the sound's start, its latency) and the phase within one.
double AheadNs = 0;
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

uint64_t KeepRefreshesInStep(int64_t now_ns, uint64_t audible, uint64_t shown) {
    if (CurrentClockKind() != ClockKind::Real) return shown;
    const int64_t period = RefreshPeriodTicks();
    const double period_ns =
        static_cast<double>(period) * 1e9 / static_cast<double>(TicksPerSecond());
    int64_t next = ClockTicks() / period + 1;
    double want = static_cast<double>(next * period + period / 2 - StartTicks) /
                  static_cast<double>(TicksPerSample());
    double ahead_ns = (static_cast<double>(shown) - want) * 1e9 / AudioRateHz;
    // The nudges made since the last reading moved the refreshes by that much.
    int64_t slewed = RealClockSlewNs();
    AheadNs -= static_cast<double>(slewed - SlewSeen);
    SlewSeen = slewed;
    // Once compared a while, the answer is the averaged one: a moment's jump of the sound's clock
    // (a server's timing report out of line) moves no row to another frame.
    auto answer = [&] {
        if (Readings < FirstStepReadings) return shown;
        double smoothed = want + AheadNs * AudioRateHz / 1e9;
        return smoothed > 0 ? static_cast<uint64_t>(std::llround(smoothed)) : uint64_t{0};
    };
    if (Readings > 0 && now_ns - LastNs < ShortestReadingNs) return answer();
    // A sound that does not keep pace with the steady clock (a stall, a pause, a new device, the
    // start before anything is heard) says nothing of the phase: start again once it does.
    double heard_ns =
        static_cast<double>(static_cast<int64_t>(audible - LastAudible)) * 1e9 / AudioRateHz;
    double passed_ns = static_cast<double>(now_ns - LastNs);
    bool keeping_pace = heard_ns > passed_ns / 2 && heard_ns < passed_ns * 2;
    LastAudible = audible;
    LastNs = now_ns;
    if (!keeping_pace) {
        Readings = 0;
        SlewRealClock(0);
        return shown;
    }
    if (Readings == 0) {
        AheadNs = ahead_ns;
    } else {
        double change = ahead_ns - AheadNs;
        if (Readings >= SettledReadings) {
            change = std::clamp(change, -LargestChangeNs, LargestChangeNs);
        }
        AheadNs += change / std::min(Readings + 1, SettledReadings);
    }
    ++Readings;
    if (Readings < FirstStepReadings) return shown;
    // Whole refreshes apart is in step: only the phase is nudged.
    double phase_ns = Wrap(AheadNs, period_ns);
    if (std::abs(phase_ns) <= InStepNs) {
        SlewRealClock(0);
        if (!LoggedInStep) {
            LoggedInStep = true;
            DiagnosticLog("refreshes in step with the sound: the clock moved %+.2f ms in all",
                          static_cast<double>(RealClockSlewNs()) / 1e6);
        }
    } else {
        SlewRealClock(std::llround(std::clamp(phase_ns, -StepNs, StepNs)));
    }
    return answer();
}
