// Frames for the page: the newest latched refresh as RGBA for its canvas (live), and on the
// virtual clock the refreshes it asks for as RGB, the picture `--record` writes for them.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>

#include "hosts/browser/browser_host.h"
#include "hosts/browser/page.h"
#include "hosts/shared/window_layout.h"
#include "machine/timer.h"
#include "machine/video.h"

namespace {

LatchedFrame Frame;
uint64_t ShownSequence = 0;
uint8_t Rgba[64000 * 4];

bool Capturing = false;
int64_t NextRefresh = 0;  // the first refresh not yet passed
int64_t WantedRefresh = 0;
uint8_t Pixels[64000];
uint8_t Dac[768];
uint8_t Rgb[64000 * 3];

}  // namespace

// --- Live: the latch consumer.

extern "C" {

// The newest latched frame as 320x200 RGBA, or null when it was handed out already.
EMSCRIPTEN_KEEPALIVE const uint8_t* k5_latched_frame() {
    if (LatchedSequence() == ShownSequence) return nullptr;
    CopyLatchedFrame(Frame);
    ShownSequence = Frame.sequence;
    uint8_t colours[256][4];
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) colours[i][c] = DacLevelTo8Bit[Frame.dac[3 * i + c]];
        colours[i][3] = 255;
    }
    for (int i = 0; i < 64000; ++i) std::memcpy(Rgba + 4 * i, colours[Frame.pixels[i]], 4);
    return Rgba;
}

// Where the picture goes on a canvas of w x h pixels, as in the desktop's window (4:3, not
// whole factors only): x, y, width, height of the letterbox, then the whole factors of the
// nearest-neighbour step.
EMSCRIPTEN_KEEPALIVE const int32_t* k5_picture_layout(int w, int h) {
    static int32_t out[6];
    PictureLayout layout = ComputePictureLayout(w, h, PixelAspect::FourThree, false);
    int32_t values[6] = {layout.dest.x, layout.dest.y, layout.dest.w,
                         layout.dest.h, layout.factor_x, layout.factor_y};
    std::memcpy(out, values, sizeof out);
    return out;
}

// Refreshes of the emulated display that passed with no frame latched while the picture was
// open: the program reached no service point within them.
EMSCRIPTEN_KEEPALIVE double k5_missed_refreshes() {
    return static_cast<double>(CurrentRefreshCounts().missed);
}

// Refreshes latched while the picture was open.
EMSCRIPTEN_KEEPALIVE double k5_latched_refreshes() {
    return static_cast<double>(CurrentRefreshCounts().latched);
}

}  // extern "C"

// --- Capture: the recorder's place on the virtual clock.

void StartCapture(int64_t first_refresh) {
    Capturing = true;
    NextRefresh = 0;
    WantedRefresh = first_refresh;
}

void CaptureUpToClock() {
    if (!Capturing) return;
    int64_t last = ClockTicks() / RefreshPeriodTicks();
    for (; NextRefresh <= last; ++NextRefresh) {
        if (NextRefresh != WantedRefresh) continue;
        CurrentPicture(Pixels, Dac);
        for (int i = 0; i < 64000; ++i) {
            for (int c = 0; c < 3; ++c) Rgb[3 * i + c] = DacLevelTo8Bit[Dac[3 * Pixels[i] + c]];
        }
        WantedRefresh = PageDeliverFrame(Rgb);
    }
}

void StopCapture() {
    Capturing = false;
}
