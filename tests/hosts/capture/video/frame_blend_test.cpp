// Frames at another rate than the display's: which refreshes each covers and for how long, and
// the mix made of them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hosts/capture/frame_blend.h"

namespace {

// Checks how output frames are made from display refreshes by working out the same times
// independently in floating point. BlendParts gives the refreshes a frame covers, with integer
// weights that add up to WholeWeight, and BlendPictures mixes pictures by such weights.
// FirstRefresh and RefreshesNeeded must agree with those parts, since they bound the refreshes a
// frame depends on. The EachRate tests run at several output rates; the last two tests fix the
// rate to work through single cases.
constexpr FrameRate Vga{125875, 1796};  // 25175000 / 359200 Hz in lowest terms

// Red in bits 16 to 23, green in 8 to 15, blue in 0 to 7. Values must be 0 to 255, or they spill
// into the neighbouring channel.
uint32_t Pixel(int r, int g, int b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

int Channel(uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

class EachRate : public testing::TestWithParam<int> {};

TEST_P(EachRate, WeightsAreTheTimeEachRefreshWasShown) {
    FrameRate out{GetParam(), 1};
    const double refresh = 1796.0 / 125875.0;
    const double frame = 1.0 / GetParam();
    for (int64_t k : {0, 1, 2, 7, 59, 1000, 4321}) {
        // The last argument is the number of refreshes there are. A million is far past what is
        // asked for (frame 4321 at 24 fps falls near refresh 12618), so the end of the run plays
        // no part here.
        std::vector<BlendPart> parts = BlendParts(k, Vga, out, 1000000);
        ASSERT_FALSE(parts.empty());
        uint32_t sum = 0;
        for (const BlendPart& p : parts) {
            sum += p.weight;
            // The overlap of the frame's interval with the refresh's: from the later start to the
            // earlier end.
            double from = std::max(k * frame, p.refresh * refresh);
            double to = std::min((k + 1) * frame, (p.refresh + 1) * refresh);
            // Single weights may be off by rounding to whole steps; their sum, checked below, may
            // not.
            EXPECT_NEAR(p.weight / 65536.0, (to - from) / frame, 1.5 / 65536) << "k=" << k;
        }
        EXPECT_EQ(sum, WholeWeight) << "k=" << k;
        // Consecutive refreshes from the one shown when the frame begins.
        EXPECT_EQ(parts.front().refresh, static_cast<int64_t>(std::floor(k * frame / refresh)));
        for (size_t i = 1; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].refresh, parts[i - 1].refresh + 1);
        }
        // RefreshesNeeded is a count and so one more than the last index, while FirstRefresh is an
        // index.
        EXPECT_EQ(RefreshesNeeded(k, Vga, out), parts.back().refresh + 1);
        EXPECT_EQ(FirstRefresh(k, Vga, out), parts.front().refresh);
    }
}

TEST_P(EachRate, AStillSceneBlendsToItself) {
    FrameRate out{GetParam(), 1};
    std::vector<uint32_t> still(64);
    for (size_t i = 0; i < still.size(); ++i) {
        still[i] = Pixel(static_cast<int>(i * 4), 255 - static_cast<int>(i), (i * 37) % 256);
    }
    for (int64_t k = 0; k < 200; ++k) {
        std::vector<BlendPart> parts = BlendParts(k, Vga, out, 1000000);
        // Every part points at the same picture, so any loss in the weights or the rounding shows
        // as a changed pixel. The 200 frames try many different splits.
        std::vector<const uint32_t*> pictures(parts.size(), still.data());
        std::vector<uint32_t> weights;
        for (const BlendPart& p : parts) weights.push_back(p.weight);
        std::vector<uint32_t> out_picture(still.size());
        BlendPictures(pictures.data(), weights.data(), static_cast<int>(parts.size()),
                      out_picture.data(), static_cast<int>(still.size()));
        ASSERT_EQ(out_picture, still) << "k=" << k;
    }
}

TEST_P(EachRate, TheVideoEndsWithinOneFrameAfterTheRefreshes) {
    FrameRate out{GetParam(), 1};
    for (int64_t refreshes : {1, 2, 70, 5922}) {
        int64_t frames = OutputFrameCount(refreshes, Vga, out);
        double sound = refreshes * 1796.0 / 125875.0;
        double video = static_cast<double>(frames) / GetParam();
        // Together the two bounds mean the frame count is rounded up: 70 refreshes last 0.9988 s,
        // which is 59.93 frames at 60 fps, so 60 are made. The tiny allowance is for floating
        // point.
        EXPECT_GE(video, sound - 1e-9);
        EXPECT_LT(video, sound + 1.0 / GetParam());
        // The last frame is made of what it covers, whole.
        uint32_t sum = 0;
        // With one refresh at 60 fps, frame 0 lasts 16.67 ms but the refresh ends at 14.27 ms.
        // That refresh must still get the whole weight, or the last frame would darken.
        for (const BlendPart& p : BlendParts(frames - 1, Vga, out, refreshes)) {
            EXPECT_LT(p.refresh, refreshes);
            sum += p.weight;
        }
        EXPECT_EQ(sum, WholeWeight);
    }
}

// Nearest: the one refresh on screen at the frame's middle, whole (past the last refresh, the
// last one); each frame is made as soon as its refresh is shown, and the refresh is kept to then.
TEST_P(EachRate, NearestIsTheRefreshOnScreenAtTheFramesMiddle) {
    FrameRate out{GetParam(), 1};
    const double refresh = 1796.0 / 125875.0;
    const double frame = 1.0 / GetParam();
    int64_t refreshes = 5000;
    int64_t frames = OutputFrameCount(refreshes, Vga, out);
    // Three frames past the end also exercise the hold on the last refresh.
    for (int64_t k = 0; k < frames + 3; ++k) {
        std::vector<BlendPart> parts = BlendParts(k, Vga, out, refreshes, FpsMode::Nearest);
        ASSERT_EQ(parts.size(), 1u) << "k=" << k;
        EXPECT_EQ(parts[0].weight, WholeWeight);
        // At 60 fps the middles of frames 2 and 3 are at 41.67 and 58.33 ms, inside refreshes 2
        // and 4, so refresh 3 is skipped.
        int64_t middle = static_cast<int64_t>(std::floor((k + 0.5) * frame / refresh));
        ASSERT_EQ(parts[0].refresh, std::min(middle, refreshes - 1)) << "k=" << k;
        // These two are not told how many refreshes there are, so they give the unlimited middle
        // even where BlendParts holds the last one.
        EXPECT_EQ(RefreshesNeeded(k, Vga, out, FpsMode::Nearest), middle + 1);
        EXPECT_EQ(FirstRefresh(k, Vga, out, FpsMode::Nearest), middle);
    }
}

// All are below the display's 70.09 Hz, so a frame lasts between 1.17 and 2.92 refreshes and has
// to mix or skip.
INSTANTIATE_TEST_SUITE_P(Fps, EachRate, testing::Values(60, 50, 30, 24));

TEST(FrameBlend, AtTheDisplaysRateEachFrameIsOneRefresh) {
    // Frame and refresh boundaries coincide here; a rounding error at a large index would bring in
    // a neighbouring refresh as a second part.
    for (int64_t k : {0, 1, 5921, 123456}) {
        std::vector<BlendPart> parts = BlendParts(k, Vga, Vga, 1000000);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].refresh, k);
        EXPECT_EQ(parts[0].weight, WholeWeight);
    }
    EXPECT_EQ(OutputFrameCount(5922, Vga, Vga), 5922);
}

TEST(FrameBlend, AFrameBetweenTwoRefreshesIsTheirTimeWeightedMix) {
    // At 60 fps, frame 1 runs from 16.67 to 33.33 ms: refresh 1 (14.27 to 28.54 ms) for
    // 11.87 ms, refresh 2 for 4.79 ms.
    std::vector<BlendPart> parts = BlendParts(1, Vga, FrameRate{60, 1}, 100);
    ASSERT_EQ(parts.size(), 2u);
    const double refresh = 1796.0 / 125875.0;
    // Refresh 1 ends at 2 x 14.27 ms; less the frame's start and divided by its length, that is
    // about 0.712.
    double first = (2 * refresh - 1.0 / 60) * 60;
    EXPECT_NEAR(parts[0].weight / 65536.0, first, 1.0 / 65536);
    std::vector<uint32_t> a = {Pixel(0, 0, 0), Pixel(255, 255, 255), Pixel(200, 10, 90)};
    std::vector<uint32_t> b = {Pixel(255, 255, 255), Pixel(0, 0, 0), Pixel(20, 250, 90)};
    const uint32_t* pictures[2] = {a.data(), b.data()};
    uint32_t weights[2] = {parts[0].weight, parts[1].weight};
    std::vector<uint32_t> mix(3);
    BlendPictures(pictures, weights, 2, mix.data(), 3);
    for (int i = 0; i < 3; ++i) {
        for (int shift : {0, 8, 16}) {
            double expected =
                Channel(a[i], shift) * first + Channel(b[i], shift) * (1 - first);
            // Half a step allows rounding to the nearest value: black to white gives 255 x 0.288 =
            // 73.4, stored as 73.
            EXPECT_NEAR(Channel(mix[i], shift), expected, 0.5 + 1e-6)
                << "pixel " << i << " shift " << shift;
        }
    }
}

}  // namespace
