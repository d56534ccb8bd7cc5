// The real-time paths: the host's audio output (SDL's disk driver writing to a file) and No Sound
// on the steady clock. Each takes about 1.5 seconds of real time; the pause, about 2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hosts/run.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/transport.h"
#include "music/device.h"
#include "music/kit.h"
#include "music/music.h"
#include "music/songs.h"

namespace {

struct Poll {
    // The sample the device says is heard, by its own measure, just before and just after the
    // program polls: a poll preempted on a busy machine widens the bracket instead of failing.
    int64_t heardBefore;
    int64_t heardAfter;
    uint16_t position;
    uint16_t row;
};

std::string SongPath;
std::string StreamPath;
KitDevice DeviceSeen = KitDevice::None;
std::vector<Poll> Polls;
// What the device layer reports for the output it opened: its latency and buffer.
DeviceOutput Output;

int64_t StreamFrames() {
    struct stat info {};
    return stat(StreamPath.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) / 4 : 0;
}

void PlayForAWhile() {
    KitSetDefaults();
    KitInit();
    DeviceSeen = CurrentDevice();
    Output = CurrentDeviceOutput();
    int64_t start_ns = MonotonicNs();
    StartMusic(PathString(SongPath));
    // What is heard at the moment the next frame is on screen, which is what the query answers
    // for. The three readings are taken in the order that keeps a preemption between them on the
    // safe side: the bound below can only come out lower, the bound above only higher.
    auto stream_heard = [start_ns](int64_t now_ns) {
        return DeviceSeen == KitDevice::AudioOutput
                   ? StreamFrames() - Output.latency_frames
                   : (now_ns - start_ns) * AudioRateHz / 1000000000;
    };
    auto heard_bound = [&](bool upper) {
        int64_t shown_ns = 0, now_ns = 0, heard = 0;
        if (upper) {
            now_ns = MonotonicNs();
            heard = stream_heard(now_ns);
            shown_ns = ShownMiddleNs();
        } else {
            shown_ns = ShownMiddleNs();
            now_ns = MonotonicNs();
            heard = stream_heard(now_ns);
            if (DeviceSeen == KitDevice::AudioOutput) now_ns = MonotonicNs();
        }
        return heard + (shown_ns - now_ns) * AudioRateHz / 1000000000;
    };
    int64_t end_ns = start_ns + 1500000000;
    while (MonotonicNs() < end_ns) {
        int64_t before = heard_bound(false);
        PollMusic();
        int64_t after = heard_bound(true);
        Polls.push_back({before, after, MusicInfo->Position, MusicInfo->Row});
    }
    StopMusic();
    KitClose();
    ExitProcess(0);
}

struct RealTimeCase {
    const char* name;
    bool noSound;
    KitDevice device;
    // How coarse the measure of "heard" is: for the output, its stream file grows a buffer at
    // a time (a multiple of the 4 KB stdio buffer).
    bool perBuffer;
};

class RealTimeMusic : public ::testing::TestWithParam<RealTimeCase> {};

TEST_P(RealTimeMusic, RowsFollowTheDevicesClockWithin20Ms) {
    const RealTimeCase& c = GetParam();
    s3m::Module song = TestSong(2, {0, 1}, 2);
    song.initialSpeed = 2;  // a row per 1764 samples: 40 ms
    std::string dir = MakeMusicTempDir();
    SongPath = WriteTempFile(s3m::WriteModule(song), "gaggu.zr7");
    StreamPath = dir + "/stream.raw";
    Polls.clear();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", StreamPath.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RunOptions options;
    options.desktop.noSound = c.noSound;
    int code = RunOnHost(options, PlayForAWhile);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_VIDEODRIVER");
    ResetMachine();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(DeviceSeen, c.device);

    if (c.device == KitDevice::AudioOutput) {
        // The stream holds the music: loud samples from the start of the module on.
        FILE* f = std::fopen(StreamPath.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> stream(2 * 44100);
        size_t got = std::fread(stream.data(), sizeof(int16_t), stream.size(), f);
        std::fclose(f);
        size_t loud = 0;
        for (size_t i = 0; i < got; ++i) loud += (stream[i] > 1000 || stream[i] < -1000);
        EXPECT_GT(loud, got / 4);
    }

    std::vector<ExpectedRow> rows = ExpectedRows(song, 10);
    if (c.device == KitDevice::AudioOutput) {
        EXPECT_EQ(Output.asked_frames & (Output.asked_frames - 1), 0) << "not a power of two";
        EXPECT_GT(Output.buffer_frames, 0);
    }
    const int64_t tolerance = 882 + (c.perBuffer ? std::max(Output.buffer_frames, 1024) : 0);
    size_t checked = 0;
    for (const Poll& p : Polls) {
        if (p.heardBefore < tolerance) continue;
        ExpectedRow early = ExpectedAt(rows, static_cast<uint64_t>(p.heardBefore - tolerance));
        ExpectedRow late = ExpectedAt(rows, static_cast<uint64_t>(p.heardAfter + tolerance));
        int reported = p.position * 64 + p.row;
        EXPECT_GE(reported, early.position * 64 + early.row)
            << "heard " << p.heardBefore << " to " << p.heardAfter;
        EXPECT_LE(reported, late.position * 64 + late.row)
            << "heard " << p.heardBefore << " to " << p.heardAfter;
        ++checked;
    }
    EXPECT_GT(checked, 80u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RealTimeMusic,
    ::testing::Values(RealTimeCase{"DiskAudioOutput", false, KitDevice::AudioOutput, true},
                      RealTimeCase{"NoSound", true, KitDevice::NoSound, false}),
    [](const ::testing::TestParamInfo<RealTimeCase>& info) { return info.param.name; });

// --- No Sound through a pause: nothing renders it but the queries, so its heard sample moves
// only when asked, by the steady clock's time since the last, less the time held.

struct HeardPoll {
    int64_t before_ns;  // the steady clock just before and just after the query
    int64_t after_ns;
    uint64_t heard;
};

std::vector<HeardPoll> HeardPolls;  // the program's thread's until the run ends
std::atomic<uint64_t> LatestHeard{0};
std::atomic<bool> StopPolling{false};

void PollUntilStopped() {
    KitSetDefaults();
    KitInit();
    DeviceSeen = CurrentDevice();
    StartMusic(PathString(SongPath));
    while (!StopPolling.load()) {
        PollMusic();
        int64_t before = MonotonicNs();
        uint64_t heard = DeviceAudibleSample();
        HeardPolls.push_back({before, MonotonicNs(), heard});
        LatestHeard.store(heard);
    }
    StopMusic();
    KitClose();
    ExitProcess(0);
}

uint64_t FramesOf(int64_t ns) {
    return ns <= 0 ? 0 : static_cast<uint64_t>(ns * AudioRateHz / 1000000000);
}

TEST(NoSoundThroughAPause, HeardSampleFollowsTheSteadyClockAndStandsWhileHeld) {
    s3m::Module song = TestSong(2, {0, 1}, 2);
    SongPath = WriteTempFile(s3m::WriteModule(song), "gaggu.zr7");
    HeardPolls.clear();
    LatestHeard.store(0);
    StopPolling.store(false);
    int64_t held_ns = 0;  // the least time the program was held: from the pause taken to resumed
    std::string failure;
    std::thread viewer([&] {
        auto wait_for = [](auto state) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!state()) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return true;
        };
        if (!wait_for([] { return LatestHeard.load() > AudioRateHz / 2; })) {
            failure = "the music did not start";
        } else {
            TogglePause();
            if (!wait_for(Holding)) failure = "the pause was not taken";
            int64_t held_from = MonotonicNs();
            wait_for([&] { return MonotonicNs() - held_from > 500000000; });
            held_ns = MonotonicNs() - held_from;
            TogglePause();
            uint64_t resumed = LatestHeard.load();
            if (!wait_for([&] { return !Holding() && LatestHeard.load() > resumed + 22050; })) {
                failure = "the music did not go on after the pause";
            }
        }
        StopPolling.store(true);
    });
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RunOptions options;
    options.desktop.noSound = true;
    int code = RunOnHost(options, PollUntilStopped);
    viewer.join();
    unsetenv("SDL_VIDEODRIVER");
    ResetMachine();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(failure, "");
    ASSERT_EQ(DeviceSeen, KitDevice::NoSound);
    ASSERT_GT(HeardPolls.size(), 40u);

    // Between two queries the heard sample moves by the steady clock's time between them, but
    // across the pause, where it moves by at most that time less the time held.
    size_t pauses = 0;
    for (size_t i = 1; i < HeardPolls.size(); ++i) {
        const HeardPoll& last = HeardPolls[i - 1];
        const HeardPoll& now = HeardPolls[i];
        uint64_t moved = now.heard - last.heard;
        uint64_t longest = FramesOf(now.after_ns - last.before_ns) + 1;
        uint64_t shortest = FramesOf(now.before_ns - last.after_ns);
        if (now.before_ns - last.after_ns >= held_ns) {
            ++pauses;
            EXPECT_LE(moved, longest - FramesOf(held_ns)) << "a jump over the pause at poll " << i;
            continue;
        }
        ASSERT_LE(moved, longest) << "poll " << i;
        ASSERT_GE(moved + 1, shortest) << "poll " << i;
    }
    EXPECT_EQ(pauses, 1u);
}

}  // namespace
