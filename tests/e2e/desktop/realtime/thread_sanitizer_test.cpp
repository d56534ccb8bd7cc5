// Whole real-time runs of the demo built with ThreadSanitizer (make tsan): the program, the
// host and SDL's audio thread share only what their locks and atomics cover, so a run ends
// normally and TSan reports nothing, also when SDL reports the device removed (the test hooks
// push SDL's own event). No Sound has no thread of its own; the sound kit's mix-ahead helper
// runs in a seek's run, which make tsan's seek tests cover. Other builds skip these.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fast_data.h"
#include "support/run_child.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool ThreadSanitizerBuild = true;
#else
constexpr bool ThreadSanitizerBuild = false;
#endif

struct SanitizedRun {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

class ThreadSanitizerRun : public testing::TestWithParam<SanitizedRun> {};

TEST_P(ThreadSanitizerRun, EndsNormallyWithoutAReport) {
    if (!ThreadSanitizerBuild) GTEST_SKIP() << "not a ThreadSanitizer build (make tsan)";
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-tsan");
    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    for (const std::string& arg : GetParam().args) run.args.push_back(arg);
    run.workDir = data;
    run.env = {"SDL_VIDEODRIVER=dummy", "KELVAS5_DIAG=" + temp + "/diag.log",
               "TSAN_OPTIONS=halt_on_error=0 exitcode=66 second_deadlock_stack=1"};
    for (const std::string& entry : GetParam().env) {
        run.env.push_back(entry == "SDL_DISKAUDIOFILE" ? entry + "=" + temp + "/audio.raw" : entry);
    }
    run.timeoutSeconds = 240;
    ChildResult result = RunChild(run);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.err.find("ThreadSanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(temp);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ThreadSanitizerRun,
    testing::Values(SanitizedRun{"NoSound", {"--nosound"}, {}},
                    SanitizedRun{"DiskAudio", {}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE"}},
                    SanitizedRun{"DiskAudioLost",
                                 {},
                                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE",
                                  "KELVAS5_AUDIO_FAIL_AFTER_MS=3000"}},
                    // SDL's device-removed event, read on the host's thread, while the program's
                    // thread closes the device and opens the default one again.
                    SanitizedRun{"DiskAudioRemoved",
                                 {},
                                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE",
                                  "KELVAS5_AUDIO_REMOVE_AFTER_MS=3000"}}),
    [](const testing::TestParamInfo<SanitizedRun>& info) { return std::string(info.param.name); });

}  // namespace
