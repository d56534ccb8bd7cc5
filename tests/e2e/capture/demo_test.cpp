// The whole demo on the virtual clock with the default data set.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/capture/png.h"
#include "support/diag_log.h"
#include "support/run_child.h"

namespace {

constexpr const char* NormalLine = "Tee minulle lapsi! Tee! Ole kiltti!";
constexpr const char* EscapeLine = "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.";
constexpr double RefreshHz = 25175000.0 / (800.0 * 449.0);

ChildResult RunDemo(std::vector<std::string> options, std::vector<std::string> env = {}) {
    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.workDir = BuildPath("data");
    run.env = std::move(env);
    run.timeoutSeconds = 300;
    return RunChild(run);
}

TEST(WholeDemo, FollowsTheScriptAndEndsWithTheClosingLine) {
    std::string dir = MakeTempDir("k5-timeline");
    std::string log = dir + "/diag.log";
    ChildResult r = RunDemo({"--offline"}, {"KELVAS5_DIAG=" + log});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(NormalLine) + "\n");

    // Each scene begins, and each stage is reached, on the position and row of the script.
    // The polls come every refresh and a row lasts several, so every row is seen.
    std::vector<std::string> events = DiagEvents(log, {"scene ", "stage ", "frames ", "end "});
    std::vector<std::string> expected = {
        "scene scene=1 stage=0 position=-1 row=-1", "stage scene=1 stage=1 position=0 row=32",
        "stage scene=1 stage=2 position=1 row=0",   "stage scene=1 stage=3 position=1 row=16",
        "stage scene=1 stage=4 position=1 row=32",  "scene scene=2 stage=0 position=2 row=0",
        "stage scene=2 stage=1 position=3 row=0",   "stage scene=2 stage=2 position=3 row=32",
        "scene scene=3 stage=0 position=4 row=0",   "frames scene=3 stage=0 position=5 row=0",
        "scene scene=4 stage=0 position=8 row=0",
    };
    ASSERT_GE(events.size(), expected.size() + 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(events[i], expected[i]);
    // Scene 5 begins after scene 4's 2.6 s fade-out, some rows into position 10.
    EXPECT_EQ(events[11].rfind("scene scene=5 stage=0 position=10 row=", 0), 0u) << events[11];
    EXPECT_EQ(events[12], "stage scene=5 stage=1 position=10 row=58");
    EXPECT_EQ(events[13], "end scene=5 stage=1 position=11 row=0");
    std::filesystem::remove_all(dir);
}

TEST(WholeDemo, RefusesUnknownOptions) {
    ChildResult r = RunDemo({"--no-such-option"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(r.out.empty());
}

TEST(WholeDemo, HelpAndVersionGoToStdout) {
    for (const char* option : {"--help", "--version"}) {
        ChildResult r = RunDemo({option});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_NE(r.out.find("kelvas5"), std::string::npos) << option;
    }
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WholeDemo, TwoRecordingsAreByteIdentical) {
    std::string first = MakeTempDir("k5-record-a");
    std::string second = MakeTempDir("k5-record-b");
    for (const std::string& dir : {first, second}) {
        ChildResult r = RunDemo({"--record", dir, "--escape-at", "9"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Nine seconds in: the noise of scene 1 and its first texts, and the music under them.
    EXPECT_EQ(ReadBytes(first + "/audio.wav"), ReadBytes(second + "/audio.wav"));
    int frames = 0;
    for (const auto& entry : std::filesystem::directory_iterator(first)) {
        if (entry.path().extension() != ".png") continue;
        ++frames;
        std::string name = entry.path().filename().string();
        ASSERT_EQ(ReadBytes(first + "/" + name), ReadBytes(second + "/" + name)) << name;
    }
    EXPECT_GT(frames, 600);
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

struct EscapeCase {
    const char* where;
    double seconds;
    const char* lastEvent;  // how the log's last timeline line begins: the moment's phase
};

// Escape inside each scene, a fade and the wait for position 5. Rows are 120 ms, patterns
// 7.68 s, but the breakdown at position 4 (30.7 s) breaks after 24 rows: scene 3 fades its
// backdrop in for 1.6 s, then waits for 5 (33.6 s); scene 4 runs from position 8 (56.6 s) to
// position 10 (72.0 s) and its 2.6 s fade-out; scene 5 then lasts until position 11 (79.7 s).
class EscapeExit : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeExit, EndsAtOnceWithTheEscapeLine) {
    const EscapeCase& c = GetParam();
    std::string dir = MakeTempDir("k5-escape");
    std::string logDir = MakeTempDir("k5-escape-log");
    std::ostringstream at;
    at << c.seconds;
    ChildResult r = RunDemo({"--record", dir, "--escape-at", at.str()},
                            {"KELVAS5_DIAG=" + logDir + "/diag.log"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(EscapeLine) + "\n");
    // The moment falls where its name says, so a change of the music's timing cannot move it
    // into another phase unnoticed.
    std::vector<std::string> steps = DiagEvents(
        logDir + "/diag.log", {"scene ", "stage ", "wait ", "frames ", "loop ", "fade-out "});
    std::string last = steps.empty() ? "" : steps.back();
    EXPECT_EQ(last.rfind(c.lastEvent, 0), 0u) << last;
    std::filesystem::remove_all(logDir);
    // No frame after the Escape: the key arrives with the first refresh after its moment, and
    // the frame of that refresh is the last one.
    int frames = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".png") ++frames;
    }
    double expected = c.seconds * RefreshHz;
    EXPECT_LE(frames, static_cast<int>(std::floor(expected)) + 2);
    EXPECT_GE(frames, static_cast<int>(std::floor(expected)) - 1);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EscapeExit,
    // At 0 the key comes with the first move of the clock: the first pass of scene 1.
    testing::Values(EscapeCase{"first_frame", 0.0, "scene scene=1 stage=0"},
                    EscapeCase{"scene1", 3.0, "scene scene=1 stage=0"},
                    EscapeCase{"scene2", 20.0, "scene scene=2 stage=0"},
                    EscapeCase{"scene3_fade_in", 31.5, "scene scene=3"},
                    EscapeCase{"wait_for_position", 33.0, "wait scene=3"},
                    EscapeCase{"scene3_frames", 45.0, "frames scene=3"},
                    EscapeCase{"scene4", 65.0, "loop scene=4"},
                    EscapeCase{"scene4_fade_out", 73.0, "fade-out scene=4"},
                    EscapeCase{"scene5", 77.5, "scene scene=5 stage=0"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.where; });

}  // namespace
