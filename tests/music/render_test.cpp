// The mix: offline renders, their determinism, and the recording made by the kit itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/capture/capture_host.h"
#include "machine/machine_config.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "music/kit.h"
#include "music/music.h"
#include "music/offline_render.h"
#include "songs.h"

namespace {

// Four channels with the random vibrato waveform (S33) under a vibrato (H), the one place
// where the player draws random numbers.
s3m::Module VibratoSong() {
    s3m::Module song = TestSong(4, {0, 1}, 2);
    for (s3m::Pattern& p : song.patterns) {
        for (int c = 0; c < 4; ++c) {
            p.at(0, c).effect = s3m::Effect('S');
            p.at(0, c).info = 0x33;
            // Row 0 is left to S33, which selects the waveform as the notes start; the vibrato
            // then runs on rows 1 to 63.
            for (int r = 1; r < s3m::Rows; ++r) {
                p.at(r, c).effect = s3m::Effect('H');
                p.at(r, c).info = 0x48;
            }
        }
    }
    return song;
}

// Counts single values, not stereo frames, and leaves out exactly 1000 and -1000. Callers compare
// the count with a vector's size, which also counts both channels.
size_t LoudSamples(const std::vector<int16_t>& stereo) {
    size_t n = 0;
    for (int16_t s : stereo) n += (s > 1000 || s < -1000);
    return n;
}

TEST(RenderModule, TwoRendersAreIdentical) {
    std::vector<uint8_t> bytes = s3m::WriteModule(VibratoSong());
    RenderedModule first, second;
    ASSERT_TRUE(RenderModule(bytes, -1, 3.0, first, nullptr));
    ASSERT_TRUE(RenderModule(bytes, -1, 3.0, second, nullptr));
    EXPECT_EQ(first.stereo.size(), 2u * 3 * 44100);
    // Two silent renders would compare equal too, so at least a quarter of the values must be
    // loud.
    EXPECT_GT(LoudSamples(first.stereo), first.stereo.size() / 4);
    EXPECT_TRUE(first.stereo == second.stereo);
}

TEST(RenderModule, StopsWhereThePositionIsFirstReached) {
    // Position 1 holds the skip marker, so position 2 directly follows position 0, and the render
    // asked to stop at 2 ends after a single pattern.
    s3m::Module song = TestSong(2, {0, s3m::OrderSkip, 1, 0}, 2);
    // The tempo change makes row lengths differ: 30 rows of 6 x 882 samples, then 34 of 6 x 735,
    // put the stop at frame 308700, 7 seconds in and far below the 60 second limit.
    song.patterns[0].at(30, 0).effect = s3m::Effect('T');
    song.patterns[0].at(30, 0).info = 150;
    std::vector<ExpectedRow> want = ExpectedRows(song, 20);
    RenderedModule out;
    ASSERT_TRUE(RenderModule(s3m::WriteModule(song), 2, 60, out, nullptr));
    // Fatal on a mismatch, because the loop below indexes the expected rows by this count.
    ASSERT_EQ(out.rows.size(), 64u);  // all of position 0, none of position 2
    EXPECT_EQ(out.stereo.size() / 2, want[64].sample);
    for (size_t i = 0; i < out.rows.size(); ++i) {
        EXPECT_EQ(out.rows[i].sample, want[i].sample);
        EXPECT_EQ(out.rows[i].position, 0);
        EXPECT_EQ(out.rows[i].row, i);
    }
}

TEST(RenderModule, RefusesWhatIsNoModule) {
    RenderedModule out;
    std::string error;
    EXPECT_FALSE(RenderModule({1, 2, 3}, -1, 1, out, &error));
    EXPECT_EQ(error, "Invalid module file");
}

// The program passed to RunCapture takes no arguments, so the test sets these two globals before
// the run.
std::string RecordedModule;
bool ReopenKit = false;
void PlayOneSecond() {
    KitSetDefaults();
    KitInit();
    // The recording's audio starts with the clock, before the music (and before a kit opened
    // again: its sound goes on where the first left it).
    DelayMs(50);
    if (ReopenKit) {
        KitClose();
        KitInit();
    }
    // Together with the first wait this puts the music 100 ms into the recording, whether or not
    // the kit was reopened between them.
    DelayMs(50);
    StartMusic(PathString(RecordedModule));
    DelayMs(1000);
    StopMusic();
    KitClose();
    ExitProcess(0);
}

// A file that can't be opened gives an empty vector, which the caller's size check then rejects.
std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return samples;
    // Skips the 44 bytes of a plain WAV header, so the samples must follow it directly.
    std::fseek(f, 44, SEEK_SET);
    int16_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof(int16_t), 4096, f)) > 0)
        samples.insert(samples.end(), buffer, buffer + n);
    std::fclose(f);
    return samples;
}

class KitRecording : public testing::TestWithParam<bool> {};

TEST_P(KitRecording, RecordsTheMixOfTheOfflineRenderFromTheMomentTheMusicStarts) {
    std::vector<uint8_t> bytes = s3m::WriteModule(VibratoSong());
    RecordedModule = WriteTempFile(bytes, "gaggu.zr7");
    ReopenKit = GetParam();
    CaptureOptions capture;
    capture.recordDir = MakeMusicTempDir();
    ASSERT_EQ(RunCapture("", MachineConfig{}, capture, PlayOneSecond), 0);
    std::vector<int16_t> recorded = ReadWavSamples(capture.recordDir + "/audio.wav");
    RenderedModule render;
    ASSERT_TRUE(RenderModule(bytes, -1, 1.0, render, nullptr));
    // Counted in interleaved values: 4410 frames at 44100 Hz, times two channels.
    const size_t lead = 2 * 4410;  // 100 ms of silence
    // The recording may run longer than the render, but a shorter one must stop here, since the
    // iterators below would pass its end.
    ASSERT_GE(recorded.size(), lead + render.stereo.size());
    EXPECT_EQ(LoudSamples(std::vector<int16_t>(recorded.begin(), recorded.begin() + lead)), 0u);
    // Exact equality, with no tolerance: one frame of shift or one different random draw in the
    // vibrato fails it.
    EXPECT_TRUE(std::equal(render.stereo.begin(), render.stereo.end(), recorded.begin() + lead));
    ResetMachine();
}

INSTANTIATE_TEST_SUITE_P(Kit, KitRecording, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "OpenedTwice" : "OpenedOnce";
                         });

}  // namespace
