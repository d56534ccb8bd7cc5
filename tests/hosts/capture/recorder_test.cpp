// A short run on the virtual clock with --record: the frames of every refresh and a soundtrack
// exactly as long as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hosts/capture/capture_host.h"
#include "hosts/capture/recorder.h"
#include "hosts/shared/native/png.h"
#include "machine/host_port.h"
#include "hosts/run.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/video.h"
#include "support/run_child.h"

namespace {

// Runs small programs through RunCapture with a recording directory, then inspects what was left
// on disk. Record comes first in a test: it keeps the run's stderr in err_ and returns the exit
// code, and Frames and WavDataFrames then read the directory it filled. The programs end
// themselves with ExitProcess or RunError. The machine's state is global, so TearDown resets it
// before the next test.
class Recorder : public testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("k5-recorder"); }
    void TearDown() override {
        ResetMachine();
        std::filesystem::remove_all(dir_);
    }
    // The default of 60 Hz gives a whole 735 sound samples per refresh at 44100 Hz, which keeps
    // the expected lengths exact.
    int Record(void (*program)(), RefreshRate rate = {60, 1}) {
        RunOptions options;
        // The fixture does not create this subdirectory; the run has to.
        options.capture.recordDir = dir_ + "/out";
        options.machine.refresh = rate;
        testing::internal::CaptureStderr();
        int code = RunCapture(options.dataDir, options.machine, options.capture, program);
        err_ = testing::internal::GetCapturedStderr();
        return code;
    }
    int Frames() const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/out")) {
            n += entry.path().extension() == ".png" ? 1 : 0;
        }
        return n;
    }
    uint32_t WavDataFrames() const {
        std::ifstream wav(dir_ + "/out/audio.wav", std::ios::binary);
        char header[44] = {};
        wav.read(header, 44);
        // In a 44-byte WAV header the data chunk's name is at byte 36 and its size at byte 40.
        EXPECT_EQ(std::string(header + 36, 4), "data");
        uint32_t bytes = 0;
        std::memcpy(&bytes, header + 40, 4);
        wav.seekg(0, std::ios::end);
        // The size in the header must match what follows it, up to the end of the file.
        EXPECT_EQ(static_cast<uint64_t>(wav.tellg()), 44u + bytes);
        // Four bytes make one stereo pair of 16-bit samples.
        return bytes / 4;
    }
    std::string dir_;
    std::string err_;
};

// 100 ms of picture: at 60 Hz refreshes 0 to 6 begin within it.
void ShortProgram() {
    SetVideoMode(0x13);
    SegmentBytes(ScreenSegment)[0] = 40;  // colour 40 of the default palette: red
    DelayMs(100);
    ExitProcess(0);
}

TEST_F(Recorder, WritesAFrameForEveryRefreshAndAMatchingSoundtrack) {
    EXPECT_EQ(Record(ShortProgram), 0) << err_;
    // Refresh 6 begins at 6/60 s, exactly when the 100 ms are over, and still counts.
    EXPECT_EQ(Frames(), 7);
    // 7 x 735 is 5145 samples, while 100 ms of clock is 4410.
    EXPECT_EQ(WavDataFrames(), 7u * 735u);  // padded with silence to the frames' end
    PalettedImage frame;
    std::string error;
    ASSERT_TRUE(ReadPalettedPng(dir_ + "/out/frame-000006.png", frame, &error)) << error;
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    ASSERT_EQ(frame.palette.size(), 768u);
    EXPECT_EQ(frame.pixels[0], 40);
    // Entry 40 starts at byte 3 x 40 = 120 of the palette.
    EXPECT_EQ(std::vector<uint8_t>(frame.palette.begin() + 120, frame.palette.begin() + 123),
              (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_NE(err_.find("ffmpeg -framerate 60/1"), std::string::npos) << err_;
}

// A mix handed over a little beyond the clock: the soundtrack is cut at the frames' end.
void NoisyProgram() {
    SetClockAdvanceHook([](uint64_t sample_now) {
        static uint64_t rendered = 0;
        static int16_t chunk[2 * 4096];
        // Keeps the mix at least 1000 samples ahead of the clock. At sample 0 one chunk of 4096 is
        // enough; the next is due once the clock passes 3096.
        while (rendered < sample_now + 1000) {
            for (int i = 0; i < 2 * 4096; ++i) chunk[i] = 1000;
            Host().audio_mixed(chunk, 4096);
            rendered += 4096;
        }
    });
    SetVideoMode(0x13);
    for (int i = 0; i < 30; ++i) WaitVerticalRetrace();
    SetVideoMode(0x03);
    ExitProcess(0);
}

TEST_F(Recorder, SoundtrackIsCutToTheFramesAtTheDefaultRate) {
    ASSERT_EQ(Record(NoisyProgram, RefreshRate{}), 0) << err_;
    // Refreshes 0 to 30 have begun when the program ends.
    EXPECT_EQ(Frames(), 31);
    // Comes to 19505 after the division drops its fraction. The product is about 4.9e11, beyond 32
    // bits, hence the ull.
    EXPECT_EQ(WavDataFrames(), 31ull * 44100 * 359200 / 25175000);
}

void FailingProgram() {
    SetVideoMode(0x13);
    DelayMs(20);
    RunError(2, "cannot open epilli.zr7: file not found");
}

TEST_F(Recorder, RuntimeErrorEndsTheRecordingWithItsReportLast) {
    EXPECT_EQ(Record(FailingProgram), 2);
    // Within 20 ms refreshes begin at 0 and 16.7 ms; the next would come at 33.3 ms.
    EXPECT_EQ(Frames(), 2);
    size_t report = err_.find("Runtime error 002 at ");
    ASSERT_NE(report, std::string::npos) << err_;
    // If the ffmpeg line were absent, find would return npos and this would fail too, so it checks
    // both presence and order.
    EXPECT_GT(report, err_.find("ffmpeg"));
}

TEST_F(Recorder, UnwritableDirectoryIsOneLineAndExitCode1) {
    // A plain file stands where a directory is needed, which fails even for root, unlike missing
    // permissions.
    std::ofstream(dir_ + "/file") << "x";
    RunOptions options;
    options.capture.recordDir = dir_ + "/file/out";
    // Static, so the lambda can set it without a capture. It is cleared separately because a
    // static is initialised just once.
    static bool ran;
    ran = false;
    testing::internal::CaptureStderr();
    int code = RunCapture(options.dataDir, options.machine, options.capture, [] { ran = true; });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(err, "kelvas5: cannot create " + dir_ + "/file/out: Not a directory\n");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(Host, MissingDataDirectoryIsOneLineAndExitCode1) {
    RunOptions options;
    options.capture.offline = true;
    options.dataDir = "/nonexistent/kelvas5-data";
    testing::internal::CaptureStderr();
    int code = RunCapture(options.dataDir, options.machine, options.capture, [] {});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(err.rfind("kelvas5: cannot use the data directory /nonexistent/kelvas5-data", 0), 0u)
        << err;
}

}  // namespace
