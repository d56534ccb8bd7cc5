// A sink that stops taking sound for a while (suspended, as a sink resuming from suspend or a
// busy server does) is a stall, not a loss: the music clock holds where the sound is and the
// scenes wait, then everything carries on. Nothing is skipped: the whole song reaches the sink.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/diag_log.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/sound_server.h"

namespace {

constexpr double StallSeconds = 2.0;


TEST(SoundServerStall, HoldsTheMusicAndLosesNothing) {
    SoundServer server;
    ASSERT_TRUE(server.Start(SoundServerKind::PulseAudio)) << server.error;
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-stall");
    std::string diag = temp + "/diag.log";
    ASSERT_TRUE(server.StartMonitor(temp + "/sink.raw")) << server.error;

    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.workDir = data;
    run.env = {"SDL_VIDEODRIVER=dummy", "KELVAS5_DIAG=" + diag};
    for (const std::string& entry : server.ClientEnv()) run.env.push_back(entry);
    run.timeoutSeconds = 120;
    ChildResult result;
    std::thread program([&] { result = RunChild(run); });

    // In the second scene, the sink stops for a while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FileHasLine(diag, "scene scene=2") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool suspended = server.Pactl({"suspend-sink", SoundServer::SinkName, "1"});
    std::this_thread::sleep_for(std::chrono::duration<double>(StallSeconds));
    bool resumed = server.Pactl({"suspend-sink", SoundServer::SinkName, "0"});
    program.join();
    server.StopMonitor();
    ASSERT_TRUE(suspended && resumed);

    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    EXPECT_EQ(result.err, "");
    DiagLog log = ReadDiagLog(diag);
    EXPECT_EQ(log.Find("audio output lost"), nullptr);
    const DiagLine* first = log.Find("row audible position=0 row=0 ");
    const DiagLine* end = log.Find("end scene=5");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(end, nullptr);
    // The scenes waited for the sound.
    double music_s = FastPositionStartSeconds(11);
    EXPECT_GT((end->ms - first->ms) / 1000, music_s + StallSeconds * 0.75);
    // And the sink got the whole song, once.
    std::vector<SoundSpan> spans = SoundSpans(ReadRawStereo(temp + "/sink.raw"), 1000, 2205);
    size_t sound = 0;
    for (const SoundSpan& s : spans) sound += s.last - s.first;
    EXPECT_NEAR(static_cast<double>(sound) / 44100, music_s, 0.3);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(temp);
}

}  // namespace
