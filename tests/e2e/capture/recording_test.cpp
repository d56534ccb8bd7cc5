// A whole recording on the virtual clock: the frames at chosen moments show what the script
// says, and the soundtrack is exactly as long as the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/capture/png.h"
#include "support/run_child.h"

namespace {

constexpr double RefreshHz = 25175000.0 / (800.0 * 449.0);

// Seconds at which order position p starts: rows of 120 ms, 64 to a pattern, but the breakdown
// (position 4) breaks after 24.
double PositionStart(int p) {
    return (64 * p - (p > 4 ? 40 : 0)) * 0.12;
}

class Recording : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = MakeTempDir("k5-record");
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--record", dir_};
        run.workDir = BuildPath("data");
        run.timeoutSeconds = 600;
        result_ = RunChild(run);
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.path().extension() == ".png") ++frames_;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static PalettedImage Frame(double seconds) {
        return FrameNumber(static_cast<int>(std::lround(seconds * RefreshHz)));
    }
    static PalettedImage FrameNumber(int k) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06d.png", k);
        PalettedImage image;
        std::string error;
        EXPECT_TRUE(ReadPalettedPng(dir_ + name, image, &error)) << error;
        return image;
    }

    // Pixels inside a box whose colour is near white.
    static int WhitePixels(const PalettedImage& f, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* c = &f.palette[3 * f.pixels[320 * y + x]];
                if (c[0] > 200 && c[1] > 200 && c[2] > 200) ++n;
            }
        }
        return n;
    }

    static std::string dir_;
    static ChildResult result_;
    static int frames_;
};

std::string Recording::dir_;
ChildResult Recording::result_;
int Recording::frames_ = 0;

TEST_F(Recording, EndsNormallyWithAWholeSoundtrack) {
    ASSERT_FALSE(result_.timedOut);
    EXPECT_EQ(result_.exitCode, 0) << result_.err;
    EXPECT_EQ(result_.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    // A frame every refresh until the first poll of position 11.
    EXPECT_NEAR(frames_ / RefreshHz, PositionStart(11), 0.05);
    std::ifstream wav(dir_ + "/audio.wav", std::ios::binary);
    ASSERT_TRUE(wav);
    char header[44];
    wav.read(header, 44);
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, header + 40, 4);
    double audioSeconds = dataBytes / 4.0 / 44100.0;
    EXPECT_NEAR(audioSeconds, frames_ / RefreshHz, 1.0 / RefreshHz);
}

TEST_F(Recording, TitleScenesShowTheirTexts) {
    // Position 1 row 52: "VUR", "presents" and "VUR Kelvas 5" in white. The smoothing fringes
    // the letters with green and red, so only their cores are white.
    PalettedImage title = Frame(PositionStart(1) + 52 * 0.12);
    EXPECT_GT(WhitePixels(title, 10, 60, 60, 76), 40);
    EXPECT_GT(WhitePixels(title, 10, 100, 130, 116), 60);
    EXPECT_GT(WhitePixels(title, 10, 140, 190, 156), 120);
    // Position 3 row 50: the credits.
    PalettedImage credits = Frame(PositionStart(3) + 50 * 0.12);
    EXPECT_GT(WhitePixels(credits, 30, 140, 140, 156), 200);
    EXPECT_GT(WhitePixels(credits, 10, 180, 200, 196), 300);
    // Position 0 row 10: no text yet.
    EXPECT_EQ(WhitePixels(Frame(1.2), 10, 60, 200, 76), 0);
}

// Scene 3 fades its backdrop in during the breakdown and starts the texture with position 5,
// which follows the end of the fade closely: the backdrop stands alone for well under 2 s.
TEST_F(Recording, TextureFollowsTheFullyFadedBackdropWithinTwoSeconds) {
    const int begin = static_cast<int>(PositionStart(4) * RefreshHz);
    const int end = static_cast<int>((PositionStart(4) + 64 * 0.12 + 1) * RefreshHz);
    auto hasTexture = [](const PalettedImage& f) {
        return std::any_of(f.pixels.begin(), f.pixels.end(), [](uint8_t p) { return p >= 128; });
    };
    int k = begin;
    while (k < end && hasTexture(FrameNumber(k))) ++k;  // scene 2's last frames use 128..191
    int fullyIn = -1, texture = -1;
    PalettedImage last;
    for (; k < end && texture < 0; ++k) {
        PalettedImage f = FrameNumber(k);
        if (hasTexture(f)) {
            texture = k;
        } else if (f.palette != last.palette) {
            fullyIn = k;  // the fade's last step so far
            last = f;
        }
    }
    ASSERT_GT(texture, 0);
    ASSERT_GT(fullyIn, begin);
    // The last palette before the texture is the backdrop's own, not black or a dim step.
    int lit = 0;
    for (uint8_t p : last.pixels) {
        const uint8_t* c = &last.palette[3 * p];
        lit += p >= 1 && p < 128 && c[0] + c[1] + c[2] > 60;
    }
    EXPECT_GT(lit, 32000);
    // The texture comes with the theme's downbeat, not held back by the fade.
    EXPECT_NEAR(texture / RefreshHz, PositionStart(5), 0.05);
    EXPECT_LT((texture - fullyIn) / RefreshHz, 2.0) << "frames " << fullyIn << " to " << texture;
}

TEST_F(Recording, RotozoomShowsTextureOverBackdrop) {
    PalettedImage f = Frame(PositionStart(6));
    int backdrop = 0, texture = 0;
    for (uint8_t p : f.pixels) {
        if (p >= 1 && p < 128) ++backdrop;
        if (p >= 128) ++texture;
    }
    EXPECT_GT(backdrop, 5000);
    EXPECT_GT(texture, 5000);
}

TEST_F(Recording, PaletteWaveMovesThePaletteOverAStillPicture) {
    PalettedImage a = Frame(PositionStart(9));
    PalettedImage b = Frame(PositionStart(9) + 0.5);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.palette, b.palette);
}

TEST_F(Recording, EndsInBlack) {
    char name[64];
    std::snprintf(name, sizeof name, "/frame-%06d.png", frames_ - 1);
    PalettedImage last;
    std::string error;
    ASSERT_TRUE(ReadPalettedPng(dir_ + name, last, &error)) << error;
    for (uint8_t p : last.pixels) {
        const uint8_t* c = &last.palette[3 * p];
        ASSERT_EQ(c[0] + c[1] + c[2], 0);
    }
}

}  // namespace
