// The default window for a desktop: the largest whole scale within three quarters of it.
#include "hosts/shared/screen_window_size.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenWindowSize, LargestWholeScaleInThreeQuartersOfTheDesktop) {
    constexpr PixelAspect tall = PixelAspect::FourThree;
    constexpr PixelAspect square = PixelAspect::Square;
    struct Case {
        int usable_w, usable_h;
        double pixels_per_unit;
        PixelAspect aspect;
        int scale, w, h;
    };
    const Case cases[] = {
        {1920, 1080, 1, tall, 3, 960, 720},     // 810 rows of room: 3 x 240
        {1920, 1040, 1, tall, 3, 960, 720},     // a panel takes 40 rows
        {3840, 2160, 1, tall, 6, 1920, 1440},   // 4K at scale 1
        {1920, 1080, 2, tall, 6, 960, 720},     // 4K at scale 2: 1920x1440 pixels
        {2560, 1440, 1.5, tall, 6, 1280, 960},  // 4K at 150 %: 6 x 320 pixels, 1280 units
        {1280, 1024, 1, tall, 3, 960, 720},     // 960 across is exactly three quarters
        {1366, 768, 1, tall, 2, 640, 480},      // 576 rows of room
        {1024, 600, 1, tall, 1, 320, 240},      // a netbook: 450 rows of room
        {3840, 1080, 1, tall, 3, 960, 720},     // an ultra-wide screen is as tall as it fits
        {1920, 1080, 1, square, 4, 1280, 800},  // 320x200: 810 / 200 = 4.05
        {400, 300, 1, tall, 1, 320, 240},       // never below 1
        {0, 0, 1, tall, 3, 960, 720},           // nothing known: the old default
        {1920, 1080, 0, tall, 3, 960, 720},     // a broken scale factor counts as 1
    };
    for (const Case& c : cases) {
        ScreenWindow window = WindowForScreen(c.usable_w, c.usable_h, c.pixels_per_unit, c.aspect);
        EXPECT_EQ(window.scale, c.scale)
            << c.usable_w << "x" << c.usable_h << " @" << c.pixels_per_unit;
        EXPECT_EQ(window.size.w, c.w) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(window.size.h, c.h) << c.usable_w << "x" << c.usable_h;
    }
}

}  // namespace
