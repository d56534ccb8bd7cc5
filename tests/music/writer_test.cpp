// The module writer, checked through the player: what it writes must sound as meant.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "music/offline_render.h"
#include "songs.h"

namespace {

struct Levels {
    double left = 0;
    double right = 0;
};

Levels MeanLevels(const std::vector<int16_t>& stereo, size_t fromFrame, size_t toFrame) {
    Levels l;
    for (size_t i = fromFrame; i < toFrame && 2 * i + 1 < stereo.size(); ++i) {
        l.left += std::abs(stereo[2 * i]);
        l.right += std::abs(stereo[2 * i + 1]);
    }
    l.left /= static_cast<double>(toFrame - fromFrame);
    l.right /= static_cast<double>(toFrame - fromFrame);
    return l;
}

std::vector<int16_t> Render(const s3m::Module& song, double seconds) {
    RenderedModule out;
    EXPECT_TRUE(RenderModule(s3m::WriteModule(song), -1, seconds, out, nullptr));
    return out.stereo;
}

TEST(S3mWriter, HeaderAndOrderListFollowTheFormat) {
    std::vector<uint8_t> bytes = s3m::WriteModule(TestSong(3, {0, 1, 0}, 2));
    ASSERT_GE(bytes.size(), 0x60u + 4);
    EXPECT_EQ(std::memcmp(bytes.data() + 0x2C, "SCRM", 4), 0);
    EXPECT_EQ(bytes[0x28] | bytes[0x29] << 8, 0x1320);
    EXPECT_EQ(bytes[0x2A] | bytes[0x2B] << 8, 2);  // unsigned samples
    EXPECT_EQ(bytes[0x20] | bytes[0x21] << 8, 4);  // three orders, padded to an even count
    EXPECT_EQ(bytes[0x60 + 3], s3m::OrderEnd);
    EXPECT_EQ(bytes[0x40 + 2], 1);    // the third channel is L2
    EXPECT_EQ(bytes[0x40 + 3], 255);  // the fourth is off
    EXPECT_EQ(bytes.size() % 16, 0u);
}

TEST(S3mWriter, EightAndSixteenBitSamplesSoundAlike) {
    s3m::Module wide = TestSong(1, {0}, 1);
    s3m::Module narrow = wide;
    // A ramp, so a wrong sign conversion of either width shows as a different waveform.
    std::vector<int16_t> ramp;
    for (int i = 0; i < 256; ++i) ramp.push_back(static_cast<int16_t>((i - 128) * 200));
    wide.instruments[0].samples = narrow.instruments[0].samples = ramp;
    wide.instruments[0].loopEnd = narrow.instruments[0].loopEnd = 256;
    narrow.instruments[0].sixteenBit = false;
    std::vector<int16_t> a = Render(wide, 0.5);
    std::vector<int16_t> b = Render(narrow, 0.5);
    ASSERT_EQ(a.size(), b.size());
    double diff = 0, level = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff += std::abs(a[i] - b[i]);
        level += std::abs(a[i]);
    }
    EXPECT_GT(level / static_cast<double>(a.size()), 500);
    EXPECT_LT(diff, level * 0.05);
}

TEST(S3mWriter, PanTableSetsEachChannelsSide) {
    s3m::Module song = TestSong(2, {0}, 1);
    song.patterns[0].at(0, 1).note = s3m::NoNote;  // only channel 0 sounds
    song.patterns[0].at(0, 1).instrument = 0;
    song.channelPan[0] = 15;  // channel 0 would be on the left without the table
    Levels right = MeanLevels(Render(song, 0.3), 1000, 10000);
    song.channelPan[0] = 1;
    Levels left = MeanLevels(Render(song, 0.3), 1000, 10000);
    EXPECT_GT(right.right, 2 * right.left);
    EXPECT_GT(left.left, 2 * left.right);
}

TEST(S3mWriter, LoopFlagKeepsTheSampleSounding) {
    s3m::Module song = TestSong(1, {0}, 1);
    Levels looped = MeanLevels(Render(song, 1.0), 30000, 40000);
    song.instruments[0].loop = false;
    Levels once = MeanLevels(Render(song, 1.0), 30000, 40000);
    EXPECT_GT(looped.left, 1000);
    EXPECT_EQ(once.left, 0);
}

}  // namespace
