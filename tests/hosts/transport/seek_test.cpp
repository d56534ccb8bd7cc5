// Seeks, pauses and later starts, against the virtual clock's own run of the demo: a run that
// starts at a moment, and a seek in the window to it, show exactly the frame the whole run
// shows there and play the music on from exactly its sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/startup.h"
#include "hosts/capture/capture_output.h"
#include "hosts/desktop/frame_mailbox.h"
#include "hosts/run.h"
#include "machine/keys.h"
#include "machine/retrace_clock.h"
#include "machine/transport.h"
#include "machine/video.h"
#include "support/fast_data.h"
#include "support/run_child.h"

namespace {

constexpr double RefreshHz = 25175000.0 / 359200.0;
constexpr size_t FrameBytes = 64000 + 768;

// Every frame and sample a capture run hands over.
class CollectedRun : public CaptureOutput {
public:
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int16_t> audio;  // interleaved stereo
    double scene_start[6] = {};  // seconds

    HostStatus Frame(const DisplayFrame& shown) override {
        EXPECT_EQ(shown.index, static_cast<int64_t>(frames.size()));
        std::vector<uint8_t>& frame = frames.emplace_back(FrameBytes);
        std::memcpy(frame.data(), shown.pixels, 64000);
        std::memcpy(frame.data() + 64000, shown.dac, 768);
        return HostStatus::Ok();
    }
    void Audio(const int16_t* stereo, uint64_t count) override {
        audio.insert(audio.end(), stereo, stereo + 2 * count);
    }
    void Finish(ProcessExit&) override {}
};

// The sample at which refresh `n` begins (the first sample of its sound).
size_t SampleOfRefresh(int64_t n) {
    return static_cast<size_t>(static_cast<__int128>(n) * 359200 * 44100 / 25175000);
}

const std::string& FastData() {
    static const std::string dir = MakeFastDataDir();
    return dir;
}

CollectedRun CaptureFrom(const StartPoint& start) {
    CollectedRun run;
    RunOptions options;
    options.dataDir = FastData();
    options.machine.startAt = start;
    options.capture.video = &run;
    EXPECT_EQ(RunOnHost(options, DemoMain), 0);
    for (int scene = 1; scene <= 5; ++scene) run.scene_start[scene] = SceneStartSeconds(scene);
    ResetMachine();
    return run;
}

const CollectedRun& WholeRun() {
    static const CollectedRun run = CaptureFrom(StartPoint{});
    return run;
}

// Where `needle` first occurs in `haystack` at or after `from` (stereo frames), or -1.
int64_t FindFrames(const std::vector<int16_t>& haystack, const int16_t* needle, size_t frames,
                   size_t from = 0) {
    auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(2 * from), haystack.end(),
                          needle, needle + 2 * frames);
    if (at == haystack.end()) return -1;
    size_t index = static_cast<size_t>(at - haystack.begin());
    return index % 2 == 0 ? static_cast<int64_t>(index / 2) : -1;
}

// How many stereo frames of `a` from `ai` equal `b` from `bi`.
size_t SameFrames(const std::vector<int16_t>& a, size_t ai, const std::vector<int16_t>& b,
                  size_t bi) {
    size_t n = 0;
    while (2 * (ai + n) + 1 < a.size() && 2 * (bi + n) + 1 < b.size() &&
           a[2 * (ai + n)] == b[2 * (bi + n)] && a[2 * (ai + n) + 1] == b[2 * (bi + n) + 1]) {
        ++n;
    }
    return n;
}

struct StartCase {
    const char* name;
    StartPoint start;
};

class StartAt : public testing::TestWithParam<StartCase> {};

TEST_P(StartAt, RecordsExactlyWhatTheWholeRunHasFromThere) {
    const CollectedRun& whole = WholeRun();
    CollectedRun part = CaptureFrom(GetParam().start);
    ASSERT_FALSE(part.frames.empty());
    ASSERT_LT(part.frames.size(), whole.frames.size());
    size_t first = whole.frames.size() - part.frames.size();
    // A time starts at the refresh under way then; a scene at the first refresh after it began.
    const StartPoint& start = GetParam().start;
    double at = start.kind == StartPoint::Kind::Time ? start.seconds * RefreshHz
                                                     : whole.scene_start[start.scene] * RefreshHz;
    double expected = std::floor(at + 1e-9) + (start.kind == StartPoint::Kind::Scene ? 1 : 0);
    EXPECT_NEAR(static_cast<double>(first), expected, 1e-6);
    for (size_t k = 0; k < part.frames.size(); ++k) {
        ASSERT_EQ(part.frames[k], whole.frames[first + k]) << "frame " << k;
    }
    size_t sample = SampleOfRefresh(static_cast<int64_t>(first));
    ASSERT_EQ(part.audio.size(), whole.audio.size() - 2 * sample);
    EXPECT_TRUE(std::equal(part.audio.begin(), part.audio.end(),
                           whole.audio.begin() + static_cast<long>(2 * sample)));
}

INSTANTIATE_TEST_SUITE_P(
    Points, StartAt,
    testing::Values(
        StartCase{"EarlyInTheTitle", {StartPoint::Kind::Time, 0.5, 0}},
        StartCase{"InAFade", {StartPoint::Kind::Time, FastPositionStartSeconds(8) + 0.25, 0}},
        StartCase{"NearTheEnd", {StartPoint::Kind::Time, FastPositionStartSeconds(11) - 0.3, 0}},
        StartCase{"Scene2", {StartPoint::Kind::Scene, 0, 2}},
        StartCase{"Scene3", {StartPoint::Kind::Scene, 0, 3}},
        StartCase{"Scene4", {StartPoint::Kind::Scene, 0, 4}},
        StartCase{"Scene5", {StartPoint::Kind::Scene, 0, 5}}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// --- In the window: the real clock, SDL's dummy picture and its disk writer for the sound.

bool WaitFor(const std::function<bool()>& state) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!state()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<uint8_t> LatchedBytes() {
    static DisplayFrame latched;
    CopyPostedFrame(latched);
    std::vector<uint8_t> bytes(FrameBytes);
    std::memcpy(bytes.data(), latched.pixels, 64000);
    std::memcpy(bytes.data() + 64000, latched.dac, 768);
    return bytes;
}

std::vector<int16_t> ReadStream(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return samples;
    int16_t buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, sizeof(int16_t), 4096, f)) > 0) {
        samples.insert(samples.end(), buffer, buffer + got);
    }
    std::fclose(f);
    return samples;
}

struct Seek {
    const char* what;
    std::function<void()> ask;
    std::function<int64_t()> refresh;  // the frame it must show, asked just before the seek
};

long FileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

TEST(SeekInTheWindow, ShowsTheFrameAndPlaysTheSamplesOfThatMoment) {
    const CollectedRun& whole = WholeRun();
    auto refresh_at = [](double seconds) { return static_cast<int64_t>(seconds * RefreshHz); };
    auto scene_start = [&whole](int scene) {
        return static_cast<int64_t>(std::floor(whole.scene_start[scene] * RefreshHz + 1e-9)) + 1;
    };
    double fade = FastPositionStartSeconds(8) + 0.25;
    auto at = [refresh_at](double seconds) { return [=] { return refresh_at(seconds); }; };
    auto scene = [scene_start](int n) { return [=] { return scene_start(n); }; };
    const std::vector<Seek> seeks = {
        {"forward into the rotozoom", [] { SeekTo(6.0); }, at(6.0)},
        {"back into the title", [] { SeekTo(1.5); }, at(1.5)},
        {"to the credits", [] { SeekToScene(2); }, scene(2)},
        {"to the closing texts", [] { SeekToScene(5); }, scene(5)},
        {"to scene 3", [] { SeekToScene(3); }, scene(3)},
        {"to the next scene", [] { SeekSceneBy(1); }, scene(4)},
        {"to the scene before, just after a start", [] { SeekSceneBy(-1); }, scene(3)},
        {"into a fade", [fade] { SeekTo(fade); }, at(fade)},
        {"to the start of the scene shown", [] { SeekSceneBy(-1); }, scene(3)},
        {"to the start", [] { Restart(); }, [] { return int64_t{0}; }},
        {"forward twice, the second during the first",
         [] {
             SeekBy(5.0);
             SeekBy(5.0);
         },
         [refresh_at] { return refresh_at(DemoSeconds() + 10.0); }},
        {"back over a scene change", [] { SeekBy(-5.0); },
         [refresh_at] { return refresh_at(DemoSeconds() - 5.0); }},
    };

    std::string stream = MakeTempDir("k5-seek") + "/stream.raw";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", stream.c_str(), 1);
    std::vector<std::string> failures;
    std::vector<int64_t> shown;  // the refresh each seek showed
    std::thread viewer([&] {
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) failures.push_back(what);
            return ok;
        };
        if (!check(WaitFor([] { return DemoSeconds() >= 1.0; }), "the demo did not run")) {
            QueueExitRequest();
            return;
        }
        TogglePause();
        check(WaitFor(Holding), "the pause was not taken");
        for (const Seek& seek : seeks) {
            int64_t expected = seek.refresh();
            seek.ask();
            if (!check(WaitFor([] { return !Seeking() && Holding(); }),
                       std::string("no picture after the seek ") + seek.what)) {
                break;
            }
            check(LatchedBytes() == whole.frames[static_cast<size_t>(expected)],
                  std::string("the picture after the seek ") + seek.what);
            check(std::abs(DemoSeconds() - static_cast<double>(expected) / RefreshHz) < 1e-9,
                  std::string("the time after the seek ") + seek.what);
            shown.push_back(expected);
            // Its sound: played, once the program has resumed, until the writer has taken a few
            // buffers more, then held again.
            TogglePause();
            check(WaitFor([] { return !Holding(); }),
                  std::string("no resume after the seek ") + seek.what);
            long before = FileSize(stream);
            check(WaitFor([&] { return FileSize(stream) > before + 6 * 4096 * 4; }),
                  std::string("no sound after the seek ") + seek.what);
            TogglePause();
            check(WaitFor(Holding), std::string("no pause after the seek ") + seek.what);
        }
        // Resume, play a while, pause and resume once more, play a while, then pause and end.
        double resumed_at = DemoSeconds();
        TogglePause();
        check(WaitFor([&] { return !Holding() && DemoSeconds() > resumed_at + 0.8; }),
              "no play after resuming");
        TogglePause();
        check(WaitFor(Holding), "the second pause was not taken");
        // Held until the sound has surely stopped: the writer has taken a few buffers since.
        long held_at = FileSize(stream);
        check(WaitFor([&] { return FileSize(stream) > held_at + 4 * 4096 * 4; }),
              "the sound writer stopped");
        TogglePause();
        double again = DemoSeconds();
        check(WaitFor([&] { return !Holding() && DemoSeconds() > again + 0.8; }),
              "no play after the second resume");
        // Escape (here the window's close) ends the demo at once, also while paused.
        TogglePause();
        check(WaitFor(Holding), "the last pause was not taken");
        QueueExitRequest();
    });
    RunOptions options;
    options.dataDir = FastData();
    int code = RunOnHost(options, DemoMain);
    viewer.join();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ResetMachine();
    EXPECT_EQ(code, 0);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;

    // After each seek, the music from exactly that refresh's sample (where it is not silent
    // there: silence cannot be placed in the stream).
    std::vector<int16_t> heard = ReadStream(stream);
    constexpr size_t Needle = 8192;
    ASSERT_EQ(shown.size(), seeks.size());
    size_t searched = 0;
    int64_t resumed = -1;
    size_t placed = 0;
    for (size_t i = 0; i < seeks.size(); ++i) {
        size_t from = SampleOfRefresh(shown[i]);
        ASSERT_LT(2 * (from + Needle), whole.audio.size());
        auto first = whole.audio.begin() + static_cast<long>(2 * from);
        if (std::count(first, first + 2 * Needle, int16_t{0}) > static_cast<long>(Needle)) continue;
        resumed = FindFrames(heard, whole.audio.data() + 2 * from, Needle, searched);
        ASSERT_GE(resumed, 0) << "the music after the seek " << seeks[i].what;
        searched = static_cast<size_t>(resumed) + Needle;
        ++placed;
    }
    EXPECT_GE(placed, seeks.size() - 2) << "too many seeks into silence to check their sound";
    // The sound from the last seek on, cut by the pause (a ramp down, silence and a ramp up)
    // and going on from exactly where it stopped.
    size_t from = SampleOfRefresh(shown.back());
    ASSERT_GE(resumed, 0);
    size_t played = SameFrames(heard, static_cast<size_t>(resumed), whole.audio, from);
    ASSERT_GE(played, Needle);
    size_t cut = static_cast<size_t>(resumed) + played;  // the pause's first frame in the stream
    size_t paused_at = from + played;                    // and in the music
    ASSERT_LT(2 * (paused_at + Needle), whole.audio.size());
    int64_t back = FindFrames(heard, whole.audio.data() + 2 * paused_at, Needle, cut);
    ASSERT_GE(back, 0) << "the music after the pause does not go on where it stopped";
    EXPECT_GE(static_cast<size_t>(back) - cut, 2 * 256u) << "no ramps around the pause";
    // Inside the cut: nothing louder than the samples on either side of it.
    int16_t edge = 0;
    for (int c = 0; c < 2; ++c) {
        edge = std::max<int16_t>(
            edge, static_cast<int16_t>(std::abs(whole.audio[2 * paused_at - 2 + c])));
        edge =
            std::max<int16_t>(edge, static_cast<int16_t>(std::abs(whole.audio[2 * paused_at + c])));
    }
    for (size_t i = 2 * cut; i < 2 * static_cast<size_t>(back); ++i) {
        ASSERT_LE(std::abs(heard[i]), edge) << "frame " << i / 2 << " of the pause";
    }
    EXPECT_GT(SameFrames(heard, static_cast<size_t>(back), whole.audio, paused_at), 44100u / 2);
}

// L during the last second: the demo plays again from its start instead of ending.
TEST(LoopInTheWindow, PlaysAgainFromTheStart) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<std::string> failures;
    double start = FastPositionStartSeconds(11) - 1.5;
    std::thread viewer([&] {
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) failures.push_back(what);
        };
        check(WaitFor([&] { return DemoSeconds() >= start; }), "the run did not start there");
        ToggleLooping();
        check(WaitFor([] { return DemoSeconds() < 0.5 && CurrentScene() == 1; }),
              "the demo did not start again");
        QueueExitRequest();
    });
    RunOptions options;
    options.dataDir = FastData();
    options.desktop.noSound = true;
    options.machine.startAt = {StartPoint::Kind::Time, start, 0};
    int code = RunOnHost(options, DemoMain);
    viewer.join();
    unsetenv("SDL_VIDEODRIVER");
    ResetMachine();
    EXPECT_EQ(code, 0);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
