// The help overlay is the window's alone: it changes the window's pixels inside its panel and
// nowhere else, and the 320x200 frame (what screenshots and recordings take) stays as
// the demo drew it.
#include "hosts/desktop/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hosts/desktop/picture_scaler.h"
#include "hosts/shared/window_layout.h"
#include "machine/dos.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/video.h"

namespace {

// Draws the help overlay in two ways for several window sizes: onto a finished picture, to compare
// pixels before and after, and into a texture of its own, to check the alpha. OverlayLines makes
// the text, PlaceOverlay fits a panel for it into the picture's rectangle, and DrawOverlay fills
// that panel, in this order because the placement depends on the lines. The machine is shared
// state, so the fixture resets it before and after each of its tests. A last test checks the
// wording of the status line alone.
struct Window {
    int w, h;
    PixelAspect aspect;
};

class OverlayDrawing : public testing::TestWithParam<Window> {
protected:
    void SetUp() override { ResetMachine(); }
    void TearDown() override { ResetMachine(); }
};

// The right and bottom edges are outside: x = 5 with w = 10 covers 5 to 14.
bool Inside(const PictureRect& r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

TEST_P(OverlayDrawing, ChangesOnlyThePanelAndNeverTheLatchedFrame) {
    const Window& window = GetParam();
    // A frame of bright colours (none black, so the panel's darkening shows on every pixel).
    SetVideoMode(0x13);
    uint8_t* screen = SegmentBytes(ScreenSegment);
    // Indexes run from 32 to 95 and start again: i = 63 gives 95, i = 64 gives 32.
    for (int i = 0; i < 64000; ++i) screen[i] = static_cast<uint8_t>(32 + i % 64);
    static DisplayFrame before;
    CurrentPicture(before.pixels, before.dac);

    PictureLayout layout = ComputePictureLayout(window.w, window.h, window.aspect, false);
    PictureScaler scaler;
    PrepareScaler(scaler, layout);
    const WindowPixelFormat format{16, 8, 0, 0xFF000000u};
    std::vector<uint32_t> pixels(static_cast<size_t>(window.w) * window.h, 0xFF000000u);
    const PictureRect& d = layout.dest;
    // DrawPicture gets a pointer to the picture's own corner, with the window's width as pitch;
    // DrawOverlay below gets the window's first pixel, as the panel's place is in window
    // coordinates.
    DrawPicture(scaler, before.pixels, before.dac, format, pixels.data() + d.y * window.w + d.x,
                window.w);
    // Copied before the overlay goes on, as the base for the comparisons below.
    const std::vector<uint32_t> picture = pixels;

    OverlayStatus status;
    status.seconds = 83;
    status.total_seconds = 600;
    status.muted = true;
    std::vector<OverlayLine> lines = OverlayLines(status);
    OverlayPlacement placement = PlaceOverlay(d, lines);
    DrawOverlay(placement, lines, format, true, pixels.data(), window.w);

    const PictureRect& panel = placement.panel;
    ASSERT_GT(panel.w, 0);
    ASSERT_GT(panel.h, 0);
    EXPECT_TRUE(panel.x >= d.x && panel.y >= d.y && panel.x + panel.w <= d.x + d.w &&
                panel.y + panel.h <= d.y + d.h)
        << "the panel leaves the picture";
    int outside_changed = 0;
    int inside_kept = 0;
    int lit = 0;
    for (int y = 0; y < window.h; ++y) {
        for (int x = 0; x < window.w; ++x) {
            size_t i = static_cast<size_t>(y) * window.w + x;
            bool same = pixels[i] == picture[i];
            if (!Inside(panel, x, y)) {
                outside_changed += same ? 0 : 1;
                continue;
            }
            inside_kept += same ? 1 : 0;
            // Text and border are brighter than anything the darkened picture keeps.
            if ((pixels[i] & 0xFF) > 0x40) ++lit;
        }
    }
    EXPECT_EQ(outside_changed, 0);
    EXPECT_EQ(inside_kept, 0) << "the panel does not cover its rectangle";
    EXPECT_GT(lit, panel.w) << "no text";

    static DisplayFrame after;
    // The palette is compared too, since changed colours would alter a screenshot without touching
    // one pixel index.
    CurrentPicture(after.pixels, after.dac);
    EXPECT_EQ(std::memcmp(after.pixels, before.pixels, sizeof before.pixels), 0);
    EXPECT_EQ(std::memcmp(after.dac, before.dac, sizeof before.dac), 0);
}

// As a texture the renderer blends over the picture: the panel's own pixels, translucent
// behind the text and opaque in it, and nothing past the texture's rectangle.
TEST_P(OverlayDrawing, TextureIsTranslucentBehindOpaqueText) {
    const Window& window = GetParam();
    PictureLayout layout = ComputePictureLayout(window.w, window.h, window.aspect, false);
    std::vector<OverlayLine> lines = OverlayLines(OverlayStatus{});
    OverlayPlacement placement = PlaceOverlay(layout.dest, lines);
    // The texture holds the panel alone, so the panel moves from its place in the window to the
    // corner.
    placement.panel.x = 0;
    placement.panel.y = 0;
    // Three spare columns, and one spare row below, keep the marker value and show a write past
    // the panel.
    const int pitch = placement.panel.w + 3;
    constexpr uint32_t Untouched = 0x12345678u;
    std::vector<uint32_t> texture(static_cast<size_t>(pitch) * (placement.panel.h + 1), Untouched);
    DrawOverlay(placement, lines, WindowPixelFormat{}, false, texture.data(), pitch);
    int translucent = 0;
    int opaque = 0;
    for (int y = 0; y <= placement.panel.h; ++y) {
        for (int x = 0; x < pitch; ++x) {
            uint32_t p = texture[static_cast<size_t>(y) * pitch + x];
            if (!Inside(placement.panel, x, y)) {
                ASSERT_EQ(p, Untouched) << x << "," << y;
                continue;
            }
            uint32_t alpha = p >> 24;
            // A pixel is either fully opaque or black with an alpha from 0x81 to 0xFE. A panel
            // pixel that was not written keeps the marker's alpha of 0x12 and fails here.
            ASSERT_TRUE(alpha == 0xFF || (alpha > 0x80 && (p & 0xFFFFFF) == 0)) << std::hex << p;
            (alpha == 0xFF ? opaque : translucent)++;
        }
    }
    EXPECT_GT(opaque, placement.panel.w);
    EXPECT_GT(translucent, opaque);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OverlayDrawing,
    testing::Values(Window{960, 720, PixelAspect::FourThree},
                    Window{1920, 1080, PixelAspect::FourThree},
                    Window{1366, 768, PixelAspect::Square},
                    // Smaller than the panel at one pixel a dot: cut to the picture.
                    Window{240, 180, PixelAspect::FourThree}),
    [](const testing::TestParamInfo<Window>& info) {
        // Test names may hold only letters, digits and underscores, and must differ, so two
        // windows of one size would clash.
        return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
    });

TEST(OverlayStatusLine, SaysTimeSceneStateLoopAndVolume) {
    struct Row {
        OverlayStatus status;
        const char* line;
    };
    OverlayStatus playing;
    playing.seconds = 65;
    playing.total_seconds = 80;
    playing.scene = 3;
    playing.volume_db = -9;
    // Keeps the -9 dB of the state before, which muted must hide.
    OverlayStatus paused = playing;
    paused.paused = true;
    paused.looping = true;
    paused.muted = true;
    // Still paused as well, yet the line must say seeking. A total of 0 leaves out the slash and
    // the total, and scene 0 reads as no scene yet.
    OverlayStatus seeking = paused;
    seeking.seeking = true;
    seeking.total_seconds = 0;
    seeking.scene = 0;
    seeking.seconds = 0;
    for (const Row& row : {Row{playing, "1:05 / 1:20  scene 3  playing  loop off  -9 dB"},
                           Row{paused, "1:05 / 1:20  scene 3  paused  loop on  muted"},
                           Row{seeking, "0:00  no scene yet  seeking  loop on  muted"}}) {
        // The status line is the last line of the overlay.
        EXPECT_EQ(OverlayLines(row.status).back().text, row.line);
    }
}

}  // namespace
