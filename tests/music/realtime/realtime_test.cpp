// The real-time paths: the host's audio output (SDL's disk driver writing to a file) and No Sound
// on the steady clock. Each takes about 1.5 seconds of real time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

INSTANTIATE_TEST_SUITE_P(Devices, RealTimeMusic,
                         ::testing::Values(
                             RealTimeCase{"DiskAudioOutput", false, KitDevice::AudioOutput, true},
                             RealTimeCase{"NoSound", true, KitDevice::NoSound, false}),
                         [](const ::testing::TestParamInfo<RealTimeCase>& info) {
                             return info.param.name;
                         });

}  // namespace
