// In real time the refreshes keep in step with the sound: the frame latched at each refresh is
// heard, in the middle of its time on screen, at the sample the virtual clock shows in it, however
// late after the program's last wait the music began. No Sound's clock is exact, so it shows the
// refreshes' own share; each case takes about 2 seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/run.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "music/device.h"
#include "music/kit.h"
#include "music/music.h"
#include "music/songs.h"

namespace {

std::string SongPath;
int64_t LateStartNs = 0;
struct Reading {
    int64_t at_ns;
    // Heard at the frame's middle less the virtual clock's sample, within half a refresh.
    double out_of_step_ns;
    int64_t ticks;
};
std::vector<Reading> Readings;

void PlayLateAfterAWait() {
    KitSetDefaults();
    KitInit();
    DelayMs(30);
    // Work between the wait and the music's start takes no time on the virtual clock, so there
    // the music begins at the wait's end; here it begins this much later.
    int64_t busy_until = MonotonicNs() + LateStartNs;
    while (MonotonicNs() < busy_until) {
    }
    const int64_t start_ticks = LastWaitEndTicks();
    StartMusic(PathString(SongPath));
    const int64_t period = RefreshPeriodTicks();
    const double period_ns = static_cast<double>(period) * 1e9 / TicksPerSecond();
    int64_t start_ns = MonotonicNs();
    while (MonotonicNs() < start_ns + 2000000000) {
        PollMusic();
        int64_t ticks = ClockTicks();
        int64_t now_ns = MonotonicNs();
        double heard = static_cast<double>(DeviceAudibleSample()) +
                       static_cast<double>(ShownMiddleNs() - now_ns) * AudioRateHz / 1e9;
        int64_t next = ticks / period + 1;
        double want = static_cast<double>(next * period + period / 2 - start_ticks) /
                      static_cast<double>(TicksPerSample());
        double off = std::remainder((heard - want) * 1e9 / AudioRateHz, period_ns);
        Readings.push_back({now_ns - start_ns, off, ticks});
    }
    StopMusic();
    KitClose();
    ExitProcess(0);
}

struct LateStart {
    const char* name;
    int64_t late_ns;
};

class RefreshesInStep : public ::testing::TestWithParam<LateStart> {};

TEST_P(RefreshesInStep, WithTheSoundWithinAFractionOfAMillisecond) {
    s3m::Module song = TestSong(2, {0, 1}, 2);
    SongPath = WriteTempFile(s3m::WriteModule(song), "gaggu.zr7");
    LateStartNs = GetParam().late_ns;
    Readings.clear();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RunOptions options;
    options.desktop.noSound = true;
    int code = RunOnHost(options, PlayLateAfterAWait);
    unsetenv("SDL_VIDEODRIVER");
    ResetMachine();
    ASSERT_EQ(code, 0);
    ASSERT_GT(Readings.size(), 100u);
    // The clock moves on, never back, through the nudges.
    for (size_t i = 1; i < Readings.size(); ++i) {
        ASSERT_GE(Readings[i].ticks, Readings[i - 1].ticks) << "reading " << i;
    }
    // In step after the first second, but for a poll preempted on a busy machine.
    size_t late = 0, in_step = 0;
    for (const Reading& r : Readings) {
        if (r.at_ns < 1000000000) continue;
        ++late;
        in_step += std::abs(r.out_of_step_ns) < 600e3;
    }
    ASSERT_GT(late, 50u);
    EXPECT_GE(in_step, late * 9 / 10) << in_step << " of " << late << " readings within 0.6 ms";
}

// Out of step by a third of a refresh one way, and by a third the other way (10 ms is 4.3 ms
// early against the refresh after).
INSTANTIATE_TEST_SUITE_P(Starts, RefreshesInStep,
                         ::testing::Values(LateStart{"FiveMsLate", 5000000},
                                           LateStart{"TenMsLate", 10000000}),
                         [](const ::testing::TestParamInfo<LateStart>& info) {
                             return info.param.name;
                         });

}  // namespace
