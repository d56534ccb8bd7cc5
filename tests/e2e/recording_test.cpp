// A whole recording on the virtual clock: the frames at chosen moments show what the script
// says, and the soundtrack is exactly as long as the frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/png.h"
#include "support/run_program.h"

namespace {

constexpr double RefreshHz = 25175000.0 / (800.0 * 449.0);

class Recording : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = MakeTempDir("k5-record");
        ProgramRun run;
        run.args = {BuildPath("kelvas5"), "--record", dir_};
        run.workDir = BuildPath("data");
        run.timeoutSeconds = 600;
        result_ = RunProgram(run);
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            if (entry.path().extension() == ".png") ++frames_;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static PalettedImage Frame(double seconds) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame-%06d.png",
                      static_cast<int>(std::lround(seconds * RefreshHz)));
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
    static ProgramResult result_;
    static int frames_;
};

std::string Recording::dir_;
ProgramResult Recording::result_;
int Recording::frames_ = 0;

TEST_F(Recording, EndsNormallyWithAWholeSoundtrack) {
    ASSERT_FALSE(result_.timedOut);
    EXPECT_EQ(result_.exitCode, 0) << result_.err;
    EXPECT_EQ(result_.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    // About 84.5 s to position 11, at 70 frames a second.
    EXPECT_GT(frames_, 80 * 70);
    EXPECT_LT(frames_, 100 * 70);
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
    PalettedImage title = Frame(7.68 + 52 * 0.12);
    EXPECT_GT(WhitePixels(title, 10, 60, 60, 76), 40);
    EXPECT_GT(WhitePixels(title, 10, 100, 130, 116), 60);
    EXPECT_GT(WhitePixels(title, 10, 140, 190, 156), 120);
    // Position 3 row 50: the credits.
    PalettedImage credits = Frame(3 * 7.68 + 50 * 0.12);
    EXPECT_GT(WhitePixels(credits, 30, 140, 140, 156), 200);
    EXPECT_GT(WhitePixels(credits, 10, 180, 200, 196), 300);
    // Position 0 row 10: no text yet.
    EXPECT_EQ(WhitePixels(Frame(1.2), 10, 60, 200, 76), 0);
}

TEST_F(Recording, RotozoomShowsTextureOverBackdrop) {
    PalettedImage f = Frame(6 * 7.68);
    int backdrop = 0, texture = 0;
    for (uint8_t p : f.pixels) {
        if (p >= 1 && p < 128) ++backdrop;
        if (p >= 128) ++texture;
    }
    EXPECT_GT(backdrop, 5000);
    EXPECT_GT(texture, 5000);
}

TEST_F(Recording, PaletteWaveMovesThePaletteOverAStillPicture) {
    PalettedImage a = Frame(9 * 7.68);
    PalettedImage b = Frame(9 * 7.68 + 0.5);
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
