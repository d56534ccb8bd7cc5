// The whole demo (the fast data set, about 14 s) through the sound servers and drivers a Linux
// desktop has: PulseAudio, PipeWire (its PulseAudio server, WirePlumber), ALSA (through its
// PulseAudio plug-in, or a card where there is one), and SDL's dummy and disk drivers. Each run
// has the music at the sink from its start to the end, says nothing on stderr, and ends with the
// closing line and exit code 0. The sanitizer build runs the same table (make test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/diag_log.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/sound_server.h"

namespace {

enum class Server { None, PulseAudio, PipeWire };

struct WholeRun {
    const char* name;
    Server server;
    std::vector<std::string> env;
    const char* backEnd;  // as the diagnostic log names the output
};

// ALSA plays where a card is, or through its PulseAudio plug-in (libasound2-plugins).
bool AlsaAvailable() {
    return access("/dev/snd", F_OK) == 0 ||
           access("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so", F_OK) == 0 ||
           access("/usr/lib/aarch64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so", F_OK) == 0;
}

class SoundServerRun : public testing::TestWithParam<WholeRun> {};

TEST_P(SoundServerRun, MusicAtTheSinkFromStartToEnd) {
    const WholeRun& c = GetParam();
    if (std::string(c.backEnd) == "alsa" && !AlsaAvailable()) {
        GTEST_SKIP() << "no ALSA card and no ALSA PulseAudio plug-in";
    }
    SoundServer server;
    if (c.server != Server::None) {
        ASSERT_TRUE(server.Start(c.server == Server::PipeWire ? SoundServerKind::PipeWire
                                                              : SoundServerKind::PulseAudio))
            << server.error;
    }
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-server-run");
    std::string sink = temp + "/sink.raw";
    if (c.server != Server::None) {
        ASSERT_TRUE(server.StartMonitor(sink)) << server.error;
    }

    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.workDir = data;
    run.env = {"SDL_VIDEODRIVER=dummy", "KELVAS5_DIAG=" + temp + "/diag.log"};
    if (c.server != Server::None) {
        for (const std::string& entry : server.ClientEnv()) run.env.push_back(entry);
    } else {
        // No server of anybody's: the drivers alone.
        run.env.push_back("PULSE_SERVER=unix:" + temp + "/no-server");
    }
    for (const std::string& entry : c.env) {
        run.env.push_back(entry == "SDL_DISKAUDIOFILE" ? entry + "=" + sink : entry);
    }
    run.timeoutSeconds = 120;
    ChildResult result = RunChild(run);
    server.StopMonitor();
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    // Nothing on the terminal: no library's messages, no fallback.
    EXPECT_EQ(result.err, "");

    DiagLog log = ReadDiagLog(temp + "/diag.log");
    const DiagLine* output = log.Find("audio output: ");
    ASSERT_NE(output, nullptr) << "no audio output opened";
    EXPECT_EQ(output->text.rfind(std::string("audio output: ") + c.backEnd + " ", 0), 0u)
        << output->text;
    EXPECT_EQ(log.Find("audio output lost"), nullptr);
    ASSERT_NE(log.Find("end scene=5"), nullptr);

    if (std::string(c.backEnd) != "dummy") {
        // The module's tone sounds from its first row to the end, in one piece: no gap over
        // 50 ms anywhere (a stall would hold the music, not cut it, but a loss would).
        std::vector<short> heard = ReadRawStereo(sink);
        std::vector<SoundSpan> spans = SoundSpans(heard, 1000, 2205);
        ASSERT_FALSE(spans.empty()) << "silence at the sink";
        size_t longest = 0;
        for (const SoundSpan& s : spans) longest = std::max(longest, s.last - s.first);
        double music_s = FastPositionStartSeconds(11);
        EXPECT_EQ(spans.size(), 1u) << "the music broke off";
        EXPECT_GT(static_cast<double>(longest) / 44100, music_s - 0.3);
    }
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(temp);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SoundServerRun,
    testing::Values(WholeRun{"PulseAudio", Server::PulseAudio, {}, "pulse"},
                    WholeRun{"PipeWire", Server::PipeWire, {}, "pulse"},
                    WholeRun{"Alsa", Server::PulseAudio, {"SDL_AUDIODRIVER=alsa"}, "alsa"},
                    WholeRun{"SdlDummy", Server::None, {"SDL_AUDIODRIVER=dummy"}, "dummy"},
                    WholeRun{"SdlDisk",
                             Server::None,
                             {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE"},
                             "disk"}),
    [](const testing::TestParamInfo<WholeRun>& info) { return std::string(info.param.name); });

}  // namespace
