// The host's audio output goes away mid-run (the device layer's KELVAS5_AUDIO_FAIL_AFTER_MS
// hook, on SDL's disk writer): the kit carries on with No Sound timing from the sample heard at
// that moment, so the scenes keep changing on time and the run ends normally.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/diag_log.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/sound_server.h"

namespace {

constexpr double LossAfterMs = 3000;
constexpr double ToleranceMs = 50;
constexpr double LookAheadMs = 2 * 1000 / 70.086;

// Music seconds at which row `row` of position `position` starts in the fast module. The
// player makes each tick a whole number of samples: 432 at tempo 255, not 432.35.
double MusicSeconds(int position, int row) {
    constexpr double WholeSampleTicks = 432.0 / (44100 * 2.5 / 255);
    double start = FastPositionStartSeconds(position);
    double length = FastPositionStartSeconds(position + 1) - start;
    return (start + length * row / 64) * WholeSampleTicks;
}

// The fast data set on SDL's disk writer, with a test hook of the device layer.
ChildResult RunOnDiskAudio(const std::string& data, const std::string& temp,
                           const std::string& hook) {
    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.workDir = data;
    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
               "SDL_DISKAUDIOFILE=" + temp + "/audio.raw", "KELVAS5_DIAG=" + temp + "/diag.log",
               hook};
    run.timeoutSeconds = 90;
    return RunChild(run);
}

TEST(AudioOutputLoss, FallsBackToNoSoundWithoutAJump) {
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-audio-loss");
    ChildResult result = RunOnDiskAudio(data, temp, "KELVAS5_AUDIO_FAIL_AFTER_MS=3000");
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    // One line says so; the retries that find no device again say nothing.
    EXPECT_EQ(result.err,
              "kelvas5: audio output lost (device removed); no audio output (device unplugged "
              "(KELVAS5_AUDIO_FAIL_AFTER_MS)); playing without sound\n");

    DiagLog log = ReadDiagLog(temp + "/diag.log");
    ASSERT_FALSE(log.lines.empty());
    const DiagLine* device = log.Find("sound device:");
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device->text.find("audio output"), std::string::npos) << device->text;

    // The music's start as heard, and the loss.
    const DiagLine* start = log.Find("row audible position=0 row=0 ");
    ASSERT_NE(start, nullptr);
    double start_ms = start->Number("at_ms");
    const DiagLine* lost = log.Find("audio output lost;");
    ASSERT_NE(lost, nullptr) << "the log does not note the fallback";
    double lost_ms = lost->Number("at");
    double lost_music_s = lost->Number("sample") / 44100.0;
    EXPECT_NEAR(lost_ms - start_ms, LossAfterMs, 100);

    // Before the loss the device is the clock; SDL's disk writer paces itself with sleeps, so
    // its rate is measured from the last row heard before the loss.
    const DiagLine* last_before = nullptr;
    for (const DiagLine& line : log.lines) {
        if (line.text.rfind("row audible", 0) == 0 && line.Number("at_ms") < lost_ms) {
            last_before = &line;
        }
    }
    ASSERT_NE(last_before, nullptr);
    double last_music_s = MusicSeconds(static_cast<int>(last_before->Number("position")),
                                       static_cast<int>(last_before->Number("row")));
    ASSERT_GT(last_music_s, 1.0);
    double ms_per_music_s = (last_before->Number("at_ms") - start_ms) / last_music_s;
    ASSERT_NEAR(ms_per_music_s, 1000, 50) << "the device's clock is far from real time";
    // No jump: the fallback starts from the sample the device's clock had reached.
    double device_music_s = (lost_ms - start_ms) / ms_per_music_s;
    EXPECT_NEAR(lost_music_s, device_music_s, 0.010);

    auto expected_ms = [&](double music_s) {
        return music_s < lost_music_s ? start_ms + music_s * ms_per_music_s
                                      : lost_ms + (music_s - lost_music_s) * 1000;
    };
    // Every timeline event that follows a new answer of the music (one that repeats the last
    // event's position and row was made without a new query, after a fade) comes within a poll
    // or so of its row being heard.
    int before = 0;
    int after = 0;
    int last_position = -2;
    int last_row = -2;
    for (const DiagLine& line : log.lines) {
        if (std::isnan(line.Number("scene")) || line.text.rfind("row ", 0) == 0) continue;
        int position = static_cast<int>(line.Number("position"));
        int row = static_cast<int>(line.Number("row"));
        bool fresh = position != last_position || row != last_row;
        last_position = position;
        last_row = row;
        if (position < 0 || !fresh) continue;  // before the music starts, or no new query
        double music_s = MusicSeconds(position, row);
        EXPECT_NEAR(line.ms, expected_ms(music_s), ToleranceMs) << line.text;
        (music_s < lost_music_s ? before : after) += 1;
    }
    EXPECT_GE(before, 5);
    EXPECT_GE(after, 4);
    // And no row is reported earlier than the frame that shows it is on screen (the query looks
    // ahead to the middle of that frame's time on screen: at most two refreshes, 28.5 ms), nor
    // long after its start (a row that starts during a fade is seen at the next query, within the
    // row's own length).
    int seen = 0;
    for (const DiagLine& line : log.lines) {
        if (line.text.rfind("row seen", 0) != 0) continue;
        int position = static_cast<int>(line.Number("position"));
        int row = static_cast<int>(line.Number("row"));
        if (position == 0 && row == 0) continue;  // reported from the start, as sample 0
        double begin_ms = expected_ms(MusicSeconds(position, row));
        double row_ms = (MusicSeconds(position, row + 1) - MusicSeconds(position, row)) * 1000;
        EXPECT_GT(line.ms, begin_ms - LookAheadMs - 5) << line.text;
        EXPECT_LT(line.ms, begin_ms + row_ms + ToleranceMs) << line.text;
        ++seen;
    }
    EXPECT_GT(seen, 100);
    const DiagLine* end = log.Find("end scene=5");
    ASSERT_NE(end, nullptr);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(temp);
}

// SDL reports the device removed (a headset unplugged) and the default device opens again: the
// music goes on there from the song position heard when the old one went, and the new device's
// stream has the music from its first sample on.
TEST(AudioOutputLoss, ReopensTheDefaultDeviceAtTheSamePosition) {
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-audio-reopen");
    ChildResult result = RunOnDiskAudio(data, temp, "KELVAS5_AUDIO_REMOVE_AFTER_MS=2000");
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    EXPECT_EQ(result.err,
              "kelvas5: audio output lost (device removed); playing on the default device\n");

    DiagLog log = ReadDiagLog(temp + "/diag.log");
    const DiagLine* start = log.Find("row audible position=0 row=0 ");
    const DiagLine* lost = log.Find("audio output lost (device removed); reopened");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(log.Find("audio output lost; No Sound"), nullptr);
    // The position it goes on from is the one heard at the loss: about 2 s of music (the disk
    // driver runs under 1 % fast), not what was mixed ahead, nor the start.
    double from_s = lost->Number("sample") / 44100.0;
    EXPECT_NEAR(from_s, 2.0, 0.1);
    // Every row is heard once, in order, across the change.
    int last = -1;
    for (const DiagLine& line : log.lines) {
        if (line.text.rfind("row audible", 0) != 0) continue;
        int index = static_cast<int>(line.Number("position") * 64 + line.Number("row"));
        EXPECT_EQ(index, last + 1) << line.text;
        last = index;
    }
    // The demo ends on position 11's first row as its frame is shown, a moment before it sounds.
    EXPECT_GE(last, 11 * 64 - 1);
    ASSERT_NE(log.Find("end scene=5"), nullptr);
    // The reopened device's stream (the disk driver starts its file again) is music throughout.
    std::vector<short> stream = ReadRawStereo(temp + "/audio.raw");
    std::vector<SoundSpan> spans = SoundSpans(stream, 1000, 2205);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_LT(spans[0].first, 441u * 2);
    double played_s = static_cast<double>(spans[0].last - spans[0].first) / 44100;
    EXPECT_NEAR(played_s, MusicSeconds(11, 0) - from_s, 0.3);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(temp);
}

}  // namespace
