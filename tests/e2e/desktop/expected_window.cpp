/*
 * Turns a recorded frame back into the scaler's inputs, palette indices and 6-bit DAC levels, runs
 * the host's own layout and scaling code on them, and unpacks the result to bytes. A test's
 * expectation therefore follows any change in that code.
 */
#include "e2e/desktop/expected_window.h"

#include <algorithm>
#include <cstdint>

#include "hosts/shared/native/picture_scaler.h"
#include "hosts/shared/window_layout.h"
#include "machine/display_frame.h"

std::vector<unsigned char> ExpectedWindowRgb(const PalettedImage& frame, int w, int h) {
    uint8_t pixels[64000];
    std::copy(frame.pixels.begin(), frame.pixels.end(), pixels);
    // The PNG's palette is the DAC's 8-bit expansion: back to the 6-bit levels.
    uint8_t dac[768];
    for (int i = 0; i < 768; ++i) {
        // The search ends at 63 at the latest, which keeps the table index in range.
        int level = 0;
        while (level < 63 && DacLevelTo8Bit[level] != frame.palette[i]) ++level;
        dac[i] = static_cast<uint8_t>(level);
    }
    PictureLayout layout = ComputePictureLayout(w, h, PixelAspect::FourThree, false);
    PictureScaler scaler;
    PrepareScaler(scaler, layout);
    std::vector<uint32_t> window(static_cast<size_t>(w) * h, 0);
    // Drawing starts at the layout's top-left corner with a stride of the full window width, so
    // pixels outside the rectangle keep their initial 0.
    DrawPicture(scaler, pixels, dac, WindowPixelFormat{16, 8, 0, 0},
                window.data() + layout.dest.y * w + layout.dest.x, w);
    std::vector<unsigned char> rgb;
    rgb.reserve(window.size() * 3);
    // Red was placed at bit 16, green at 8 and blue at 0: 0xFF8000 becomes 255, 128, 0.
    for (uint32_t p : window) {
        rgb.push_back(static_cast<unsigned char>(p >> 16));
        rgb.push_back(static_cast<unsigned char>(p >> 8));
        rgb.push_back(static_cast<unsigned char>(p));
    }
    return rgb;
}
