// Frames for the page: the newest refresh handed over as RGBA for its canvas (live), and on the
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

DisplayFrame Frame;  // live: the newest frame handed over
uint64_t ShownSequence = 0;
uint8_t Rgba[DisplayPixels * 4];

bool Capturing = false;
int64_t WantedRefresh = 0;
uint8_t Rgb[DisplayPixels * 3];

}  // namespace

// --- Live: the newest frame, for the page's next animation frame.

extern "C" {

// The newest latched frame as 320x200 RGBA, or null when it was handed out already.
EMSCRIPTEN_KEEPALIVE const uint8_t* k5_latched_frame() {
    if (Frame.sequence == ShownSequence) return nullptr;
    ShownSequence = Frame.sequence;
    DacColours colours;
    DacToColours(Frame.dac, colours);
    uint8_t rgba[256][4];
    for (int i = 0; i < 256; ++i) {
        rgba[i][0] = ColourRed(colours[i]);
        rgba[i][1] = ColourGreen(colours[i]);
        rgba[i][2] = ColourBlue(colours[i]);
        rgba[i][3] = 255;
    }
    for (int i = 0; i < DisplayPixels; ++i) std::memcpy(Rgba + 4 * i, rgba[Frame.pixels[i]], 4);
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
    WantedRefresh = first_refresh;
}

HostStatus BrowserFrameBegun(const DisplayFrame& frame) {
    if (!Capturing) {
        Frame = frame;
        return HostStatus::Ok();
    }
    if (frame.refresh != WantedRefresh) return HostStatus::Ok();
    DacColours colours;
    DacToColours(frame.dac, colours);
    for (int i = 0; i < DisplayPixels; ++i) {
        uint32_t colour = colours[frame.pixels[i]];
        Rgb[3 * i] = ColourRed(colour);
        Rgb[3 * i + 1] = ColourGreen(colour);
        Rgb[3 * i + 2] = ColourBlue(colour);
    }
    WantedRefresh = PageDeliverFrame(Rgb);
    return HostStatus::Ok();
}

void StopCapture() {
    Capturing = false;
    Frame.sequence = 0;
    ShownSequence = 0;
}
