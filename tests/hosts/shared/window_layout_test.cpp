// The picture's rectangle and enlargement for window sizes, shapes and scaling modes.
#include "hosts/shared/window_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowLayout, TableOfWindows) {
    struct Case {
        int window_w, window_h;
        PixelAspect aspect;
        bool integer;
        PictureRect dest;
        int factor_x, factor_y;
    };
    const PixelAspect tall = PixelAspect::FourThree;
    const PixelAspect square = PixelAspect::Square;
    const Case cases[] = {
        // The default window is exactly 4:3: no border.
        {960, 720, tall, false, {0, 0, 960, 720}, 3, 3},
        // Full HD: pillars left and right.
        {1920, 1080, tall, false, {240, 0, 1440, 1080}, 4, 5},
        // 5:4: bars above and below.
        {1280, 1024, tall, false, {0, 32, 1280, 960}, 4, 4},
        {2560, 1440, tall, false, {320, 0, 1920, 1440}, 6, 7},
        {1366, 768, tall, false, {171, 0, 1024, 768}, 3, 3},
        // Smaller than the frame: one whole factor, the rest is linear shrinking.
        {100, 100, tall, false, {0, 12, 100, 75}, 1, 1},
        {960, 720, square, false, {0, 60, 960, 600}, 3, 3},
        {1920, 1080, square, false, {96, 0, 1728, 1080}, 5, 5},
        // Whole factors down at 4:3, and across the width of that height at 4:3: a whole
        // factor where it is one (6 down, 5 across), else the sharp scaling.
        {960, 720, tall, true, {80, 60, 800, 600}, 2, 3},
        {1920, 1080, tall, true, {293, 40, 1333, 1000}, 4, 5},
        {1600, 1200, tall, true, {0, 0, 1600, 1200}, 5, 6},
        {1280, 1024, tall, true, {106, 112, 1067, 800}, 3, 4},
        {640, 480, tall, true, {53, 40, 533, 400}, 1, 2},
        // A window below one factor keeps the frame at one row per row, 4:3, centred.
        {300, 150, tall, true, {16, -25, 267, 200}, 1, 1},
        {1920, 1080, square, true, {160, 40, 1600, 1000}, 5, 5},
        // A window below one factor keeps the frame at 1x, centred.
        {200, 100, square, true, {-60, -50, 320, 200}, 1, 1},
    };
    for (const Case& c : cases) {
        PictureLayout layout = ComputePictureLayout(c.window_w, c.window_h, c.aspect, c.integer);
        std::string name = std::to_string(c.window_w) + "x" + std::to_string(c.window_h) +
                           (c.aspect == square ? " square" : " 4:3") +
                           (c.integer ? " integer" : "");
        EXPECT_EQ(layout.dest.x, c.dest.x) << name;
        EXPECT_EQ(layout.dest.y, c.dest.y) << name;
        EXPECT_EQ(layout.dest.w, c.dest.w) << name;
        EXPECT_EQ(layout.dest.h, c.dest.h) << name;
        EXPECT_EQ(layout.factor_x, c.factor_x) << name;
        EXPECT_EQ(layout.factor_y, c.factor_y) << name;
        if (c.aspect == tall) {
            // The shape is 4:3 within 1 %.
            double shape = static_cast<double>(layout.dest.w) / layout.dest.h;
            EXPECT_NEAR(shape / (4.0 / 3.0), 1.0, 0.01) << name;
        }
    }
}

TEST(WindowLayout, DefaultWindowSizes) {
    PictureRect tall = DefaultWindowSize(0, PixelAspect::FourThree);
    PictureRect square = DefaultWindowSize(0, PixelAspect::Square);
    PictureRect scaled = DefaultWindowSize(2, PixelAspect::FourThree);
    EXPECT_EQ(tall.w * 1000 + tall.h, 960 * 1000 + 720);
    EXPECT_EQ(square.w * 1000 + square.h, 960 * 1000 + 600);
    EXPECT_EQ(scaled.w * 1000 + scaled.h, 640 * 1000 + 480);
}

TEST(WindowLayout, ScaleThatFitsTheDesktop) {
    struct Case {
        int scale;
        PixelAspect aspect;
        int avail_w, avail_h;
        int fitting;
    };
    const Case cases[] = {
        {5, PixelAspect::FourThree, 1280, 1024, 4},  // 1600x1200 is too large: 1280x960
        {4, PixelAspect::FourThree, 1280, 1024, 4},  // fits exactly across
        {0, PixelAspect::FourThree, 1024, 600, 2},   // the default 3 on a netbook
        {6, PixelAspect::Square, 1920, 1080, 5},     // 1920x1200 is too tall
        {3, PixelAspect::FourThree, 200, 100, 1},    // never below 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FittingScale(c.scale, c.aspect, c.avail_w, c.avail_h), c.fitting)
            << c.scale << " in " << c.avail_w << "x" << c.avail_h;
    }
}

}  // namespace
