// The generators' promises that the scenes rely on, checked on the pictures themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "data/dataset.h"

namespace {

using namespace k5data;

TEST(TitleAnimation, FortyFramesLoopSeamlessly) {
    EXPECT_EQ(TitleFrame(40), TitleFrame(0));
    EXPECT_NE(TitleFrame(1), TitleFrame(0));
    EXPECT_NE(TitleFrame(20), TitleFrame(0));
}

// The green range 64..127 and the defaults above 191 belong to the noise and the blur; a frame
// holds only the glow (1..63), the arms (128..191) and empty pixels.
TEST(TitleAnimation, UsesOnlyGlowArmsAndEmptyPixels) {
    for (int f : {0, 13, 39}) {
        std::array<int, 256> count{};
        for (uint8_t v : TitleFrame(f)) ++count[v];
        for (int v = 64; v < 128; ++v) EXPECT_EQ(count[v], 0) << "frame " << f << " value " << v;
        for (int v = 192; v < 256; ++v) EXPECT_EQ(count[v], 0) << "frame " << f << " value " << v;
        EXPECT_GT(count[0], 8000);
        EXPECT_GT(count[191], 0);
        int glow = 0, arms = 0;
        for (int v = 1; v < 64; ++v) glow += count[v];
        for (int v = 128; v < 192; ++v) arms += count[v];
        EXPECT_GT(glow, 5000);
        EXPECT_GT(arms, 2000);
    }
}

// Where the grey texts of the second and last scenes stand no arm passes: an arm pixel under a
// letter would blur it out of the grey ramp (and the last scene shows nothing but 0..63).
TEST(TitleAnimation, GreyTextsStandClearOfTheArms) {
    struct Line {
        int x, y, characters;
    };
    // Big text advances 14 pixels a character and is 16 rows tall.
    constexpr Line Lines[] = {{30, 140, 7},  {50, 160, 9},  {10, 180, 13}, {10, 100, 6},
                              {10, 120, 13}, {10, 140, 13}, {10, 160, 7},  {10, 180, 11}};
    for (int f = 0; f < TitleFrames; ++f) {
        const Pixels frame = TitleFrame(f);
        int arms = 0;
        for (const Line& l : Lines)
            for (int y = l.y; y < l.y + 16; ++y)
                for (int x = l.x; x < l.x + 14 * l.characters + 2; ++x)
                    arms += frame[y * ScreenWidth + x] >= 128;
        EXPECT_EQ(arms, 0) << "frame " << f;
    }
}

double SeamDifference(const Pixels& t, bool acrossColumns, int at) {
    long sum = 0;
    for (int i = 0; i < TextureSize; ++i) {
        const int a = acrossColumns ? i * TextureSize + at : at * TextureSize + i;
        const int next = (at + 1) % TextureSize;
        const int b = acrossColumns ? i * TextureSize + next : next * TextureSize + i;
        sum += std::abs(t[a] - t[b]);
    }
    return static_cast<double>(sum) / TextureSize;
}

// The rotozoomer wraps the texture every 256 texels: the wrap must look like any other step.
TEST(Texture, TilesWithoutSeam) {
    const Pixels t = Texture();
    for (bool columns : {true, false}) {
        double interior = 0;
        for (int at = 0; at < TextureSize - 1; ++at)
            interior = std::max(interior, SeamDifference(t, columns, at));
        EXPECT_LE(SeamDifference(t, columns, TextureSize - 1), interior);
    }
}

TEST(Texture, HasHolesAFewTexelsWideAndMetalElsewhere) {
    const Pixels t = Texture();
    int holes = 0, wideHoles = 0;
    for (int y = 0; y < TextureSize; ++y) {
        for (int x = 0; x < TextureSize; ++x) {
            const uint8_t v = t[y * TextureSize + x];
            if (v != 0) {
                EXPECT_GE(v, 128) << x << "," << y;
                continue;
            }
            ++holes;
            bool wide = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    wide = wide && t[((y + dy) & 255) * TextureSize + ((x + dx) & 255)] == 0;
            wideHoles += wide;
        }
    }
    EXPECT_GT(holes, 65536 / 5);
    EXPECT_GT(wideHoles, 2000);
}

TEST(RevealOrder, EveryFrameRevealsAnEqualShareFromTheCentreOut) {
    const Pixels r = RevealOrder();
    std::array<int, 256> count{};
    for (uint8_t v : r) ++count[v];
    for (int v = 0; v < 128; ++v) EXPECT_EQ(count[v], 512) << v;
    for (int v = 128; v < 256; ++v) EXPECT_EQ(count[v], 0) << v;
    EXPECT_LT(r[128 * TextureSize + 128], 8);
    EXPECT_GT(r[0], 120);
    // Not row by row: the first row holds late values only.
    EXPECT_GT(*std::min_element(r.begin(), r.begin() + TextureSize), 60);
}

TEST(Backdrop, StaysInItsHalfOfThePalette) {
    for (uint8_t v : Backdrop()) ASSERT_LT(v, 128);
}

TEST(Backdrop, HalvesRunFromEachHalfsRightEdge) {
    Pixels frame(ScreenWidth * ScreenHeight);
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
    const std::vector<uint8_t> bytes = MirroredHalves(frame);
    ASSERT_EQ(bytes.size(), 64000u);
    EXPECT_EQ(bytes[0], frame[159]);
    EXPECT_EQ(bytes[159], frame[0]);
    EXPECT_EQ(bytes[160], frame[320 + 159]);
    EXPECT_EQ(bytes[32000], frame[319]);
    EXPECT_EQ(bytes[32000 + 160 * 199 + 159], frame[320 * 199 + 160]);
}

TEST(WavePicture, TitleRowsAreQuietAndIndexZeroIsUnused) {
    const Pixels p = WavePicture();
    for (uint8_t v : p) ASSERT_NE(v, 0);
    for (int y = 9; y <= 27; ++y) {
        const auto row = p.begin() + y * ScreenWidth;
        const auto [lo, hi] = std::minmax_element(row, row + ScreenWidth);
        EXPECT_LE(*hi - *lo, 2) << "row " << y;
    }
    std::array<int, 256> count{};
    for (uint8_t v : p) ++count[v];
    EXPECT_GT(count[255], 0);  // the sun's heart
}

// The wave shows index i in the colour of W(i), so neighbours must be neighbours in colour.
TEST(WavePalette, IsOneSmoothGradient) {
    const Palette pal = WavePalette();
    for (int i = 2; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(pal[3 * i + c] - pal[3 * (i - 1) + c]), 2) << i;
    EXPECT_LT(pal[3 * 1] + pal[3 * 1 + 1] + pal[3 * 1 + 2], 15);
    EXPECT_GT(pal[3 * 255] + pal[3 * 255 + 1] + pal[3 * 255 + 2], 170);
}

TEST(DataSet, IsTheSameOnEveryRun) {
    const std::vector<DataFile> first = DataSetFiles();
    const std::vector<DataFile> second = DataSetFiles();
    ASSERT_EQ(first.size(), 6u);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_TRUE(first[i].bytes == second[i].bytes) << first[i].name;
    }
}

}  // namespace
