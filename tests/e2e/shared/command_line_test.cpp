// The platform's options on the built program: what they refuse, and a recording at 60 Hz whose
// soundtrack is a whole number of samples per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/run_child.h"

namespace {

// Starts the built program as a child process with chosen arguments and judges it from outside, by
// its exit code, its output streams and the files it leaves. Most tests go through RunKelvas5,
// which puts the program's path before the given arguments, runs it in the built data directory
// and stops waiting after 120 s. The tests share no state, so they can run in any order. The
// recording test writes into a temporary directory of its own and removes it at the end.
ChildResult RunKelvas5(std::vector<std::string> args, std::vector<std::string> env = {}) {
    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.workDir = BuildPath("data");
    run.env = std::move(env);
    run.timeoutSeconds = 120;
    return RunChild(run);
}

TEST(CommandLine, MissingDataDirectoryIsOneLine) {
    ChildResult result = RunKelvas5({"--offline", "--data", "/nonexistent/k5"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(FirstLine(result.err).rfind("kelvas5: cannot use the data directory", 0), 0u)
        << result.err;
    // One newline in the whole of stderr shows that nothing, such as a usage text, follows the
    // message.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE(result.out.empty());
}

TEST(CommandLine, UsageErrorsExitWith2) {
    // Each row needs at least two entries, because the failure message below reads args[0] and
    // args[1].
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--escape-at", "3"},
             {"--offline", "--refresh", "0"},
             {"--offline", "--aspect", "16:9"},
             {"--scale", "0"},
             {"--video", "demo.avi"},
             {"--video", "demo.mp4", "--record", "frames"},
             {"--video", "demo.mp4", "--offline"},
             {"--video-height", "720"},
             {"--fps", "60"},
             {"--video", "demo.mp4", "--fps", "70"},
             {"--video", "demo.mp4", "--video-height", "10"},
             {"--video", "demo.mp4", "--video-crf", "52"},
             {"--video", "demo.webm", "--video-preset", "medium"},
             {"--video", "demo.mkv", "--video-crf", "18"},
             {"--video", "demo.mp4", "--video-height", "abc"},
             {"--video", "demo.mp4", "--video-for", "web"},
             {"--video", "demo.mp4", "--video-chroma", "422"},
             {"--video", "demo.mkv", "--video-chroma", "444"},
             {"--video", "demo.mp4", "--fps-mode", "nearest"},
             {"--video", "demo.mp4", "--video-for", "archive", "--video-crf", "0"},
             {"--fps", "60", "--fps-mode", "nearest"},
             {"--offline", "--start-at", "scene6"},
             {"--offline", "--start-at", "-1"},
             {"--offline", "--start-at", "scene"},
             {"--offline", "--start-at", "90000"},
             {"--record", "frames", "--loop"},
             {"--offline", "--loop"},
         }) {
        ChildResult result = RunKelvas5(args);
        EXPECT_EQ(result.exitCode, 2) << args[0] << " " << args[1];
        EXPECT_NE(result.err.find("Usage: kelvas5"), std::string::npos) << result.err;
    }
}

TEST(CommandLine, NoDisplaySuggestsRecording) {
    // The variables are passed empty so that the desktop session running the tests does not lend
    // the program its display.
    ChildResult result = RunKelvas5({}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "kelvas5: no display found; use --record DIR to write the frames to files "
              "instead\n");
}

TEST(CommandLine, ClosedStdoutIsRuntimeError101) {
    // Built by hand because RunKelvas5 has no parameter for closeStdout.
    ChildRun run;
    run.args = {BuildPath("kelvas5"), "--offline", "--escape-at", "1"};
    run.workDir = BuildPath("data");
    run.closeStdout = true;
    ChildResult result = RunChild(run);
    EXPECT_EQ(result.exitCode, 101);
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves
    // whatever follows "at" open.
    EXPECT_EQ(FirstLine(result.err).rfind("Runtime error 101 at ", 0), 0u) << result.err;
}

TEST(CommandLine, RecordingAt60HzHas735SamplesAFrame) {
    std::string dir = MakeTempDir("k5-record60");
    ChildResult result = RunKelvas5({"--record", dir, "--refresh", "60", "--escape-at", "2"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.\n");
    int frames = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        frames += entry.path().extension() == ".png" ? 1 : 0;
    }
    // Escape is pressed once 2 s have passed and ends the run within a refresh or a fade step.
    EXPECT_GE(frames, 121);
    // At 60 Hz, 2 s are 120 refreshes, so 121 frames is the least and four more are allowed for
    // the ending.
    EXPECT_LE(frames, 125);
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame-000000.png"));
    // Pads the last index to six digits: 122 frames give "121", three zeros and frame-000121.png.
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame-" +
                                        std::string(6 - std::to_string(frames - 1).size(), '0') +
                                        std::to_string(frames - 1) + ".png"));
    std::ifstream wav(dir + "/audio.wav", std::ios::binary);
    // Zeroed so that a missing or short file reads as a size of 0 and not as stray bytes.
    char header[44] = {};
    wav.read(header, 44);
    uint32_t data_bytes = 0;
    std::memcpy(&data_bytes, header + 40, 4);
    // 44100 / 60 is exactly 735 samples of 4 bytes, so no rounding needs a tolerance: 121 frames
    // make 355740 bytes.
    EXPECT_EQ(data_bytes, static_cast<uint32_t>(frames) * 735 * 4);
    EXPECT_NE(result.err.find("ffmpeg -framerate 60/1 "), std::string::npos) << result.err;
    std::filesystem::remove_all(dir);
}

}  // namespace
