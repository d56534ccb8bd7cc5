// F12's files: the frame and its palette as they are, the 5x6 enlargement, the first number
// free, one line saying why when nothing can be written, and several asked for in a row.
#include "hosts/desktop/screenshots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/shared/native/png.h"
#include "support/run_child.h"

namespace {

// Checks screenshots written directly, where WriteScreenshots returns its message, and through a
// queue, where the message goes to stderr. The fixture gives each test its own folder, so
// numbering starts at 0000 unless the test puts files there first. TestFrame's pixels repeat every
// 251 values, which does not divide the 320-pixel row: row 1 starts at 69, so a shifted row shows
// up.
DisplayFrame TestFrame() {
    DisplayFrame frame;
    for (int i = 0; i < DisplayPixels; ++i) frame.pixels[i] = static_cast<uint8_t>(i % 251);
    for (int i = 0; i < 768; ++i) frame.dac[i] = static_cast<uint8_t>(i % 64);
    frame.open = true;
    return frame;
}

// Leaves a one-byte file, closed when the statement ends; that size later shows whether it was
// overwritten.
void Touch(const std::string& path) {
    std::ofstream(path).put('x');
}

class Screenshots : public testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("k5-screenshots"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(Screenshots, AreTheFrameAndItsEnlargement) {
    DisplayFrame frame = TestFrame();
    EXPECT_EQ(WriteScreenshots(frame, dir), "screenshot kelvas5-0000.png and kelvas5-0000-4x3.png");
    // The expected colours come from DacToColours, so this tests that the file agrees with that
    // conversion, not the conversion itself.
    DacColours colours;
    DacToColours(frame.dac, colours);
    PalettedImage raw;
    std::string error;
    ASSERT_TRUE(ReadPalettedPng(dir + "/kelvas5-0000.png", raw, &error)) << error;
    ASSERT_EQ(raw.width, 320);
    ASSERT_EQ(raw.height, 200);
    for (int i = 0; i < DisplayPixels; ++i) ASSERT_EQ(raw.pixels[i], frame.pixels[i]) << i;
    // The pixels use entries 0 to 250, three bytes each; a shorter palette must stop the test
    // before the loop reads past its end.
    ASSERT_GE(raw.palette.size(), 3u * 251);
    for (int i = 0; i < 251; ++i) {
        EXPECT_EQ(raw.palette[3 * i], ColourRed(colours[i])) << i;
        EXPECT_EQ(raw.palette[3 * i + 1], ColourGreen(colours[i])) << i;
        EXPECT_EQ(raw.palette[3 * i + 2], ColourBlue(colours[i])) << i;
    }
    PalettedImage tall;
    ASSERT_TRUE(ReadPalettedPng(dir + "/kelvas5-0000-4x3.png", tall, &error)) << error;
    ASSERT_EQ(tall.width, 1600);
    ASSERT_EQ(tall.height, 1200);
    // These points lie on both sides of a block's edge and at the far corner: column 4 is still
    // source column 0, column 5 is source column 1, and 1599 / 5 gives 319.
    for (int y : {0, 5, 6, 1199}) {
        for (int x : {0, 4, 5, 1599}) {
            EXPECT_EQ(tall.pixels[y * 1600 + x], frame.pixels[(y / 6) * 320 + x / 5])
                << x << "," << y;
        }
    }
}

TEST_F(Screenshots, TakeTheFirstNumberNeitherNameHas) {
    Touch(dir + "/kelvas5-0000.png");
    Touch(dir + "/kelvas5-0001-4x3.png");
    // A dangling link counts as taken, though a check that follows links would report no file
    // there.
    std::filesystem::create_symlink("/nonexistent", dir + "/kelvas5-0002.png");
    EXPECT_EQ(WriteScreenshots(TestFrame(), dir),
              "screenshot kelvas5-0003.png and kelvas5-0003-4x3.png");
    EXPECT_EQ(std::filesystem::file_size(dir + "/kelvas5-0000.png"), 1u) << "a file overwritten";
}

TEST_F(Screenshots, SayWhyWhenNothingIsWritten) {
    // One of the two names is enough to take a number, so the enlargements are not needed here.
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/kelvas5-%04d.png", n);
        Touch(dir + name);
    }
    EXPECT_EQ(WriteScreenshots(TestFrame(), dir),
              "no screenshot written: kelvas5-0000 to kelvas5-9999 are all taken in " + dir);
    std::string gone = dir + "/gone";
    std::string line = WriteScreenshots(TestFrame(), gone);
    // Just the folder's path is required, not the exact wording.
    EXPECT_NE(line.find(gone), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(gone)) << "the folder was made";
}

// F12 in a row: each written in turn on the screenshots' thread under the next number, all of
// them before the window closes.
TEST_F(Screenshots, AskedInARowAreAllWrittenInTurnBeforeTheClose) {
    testing::internal::CaptureStderr();
    for (int n = 0; n < 3; ++n) QueueScreenshot(TestFrame(), dir);
    // Must come before the captured text is read, because the lines are written from another
    // thread.
    FinishScreenshots();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "kelvas5: screenshot kelvas5-0000.png and kelvas5-0000-4x3.png\n"
              "kelvas5: screenshot kelvas5-0001.png and kelvas5-0001-4x3.png\n"
              "kelvas5: screenshot kelvas5-0002.png and kelvas5-0002-4x3.png\n");
    for (const char* name : {"kelvas5-0002.png", "kelvas5-0002-4x3.png"}) {
        PalettedImage image;
        std::string error;
        EXPECT_TRUE(ReadPalettedPng(dir + "/" + name, image, &error)) << name << ": " << error;
    }
    // A later F12 starts the thread again.
    testing::internal::CaptureStderr();
    // The first three pairs are still in the folder, so this one gets 0003.
    QueueScreenshot(TestFrame(), dir);
    FinishScreenshots();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kelvas5: screenshot kelvas5-0003.png and kelvas5-0003-4x3.png\n");
}

}  // namespace
