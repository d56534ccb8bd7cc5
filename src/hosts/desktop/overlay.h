// The help overlay (F1 or H): a translucent dark panel over the scaled picture with the keys and
// a status line, drawn in the ROM font into the window's own pixels. It never reaches the
// emulated 320x200 frame, so screenshots and recordings never show it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/native/picture_scaler.h"
#include "hosts/shared/window_layout.h"

// What the status line says.
struct OverlayStatus {
    int seconds = 0;        // the demo's time shown, whole seconds
    int total_seconds = 0;  // the music's length; 0 while not known
    int scene = 0;          // 0 before the first
    bool paused = false;
    bool seeking = false;
    bool looping = false;
    int volume_db = 0;
    bool muted = false;
    bool operator==(const OverlayStatus&) const = default;
};

// The status now: the transport's and the host's volume.
OverlayStatus CurrentOverlayStatus();
// On the program's thread (each latch): remembers the playing music's length for the status.
void NoteDemoLength();

// A line of the panel (code page 437): a key's name in its own colour, then what it does.
struct OverlayLine {
    std::string keys;
    std::string text;
};
std::vector<OverlayLine> OverlayLines(const OverlayStatus& status);

// Where the panel goes: centred on the picture's rectangle and inside it, its text `scale`
// screen pixels per font dot, as large as fits.
struct OverlayPlacement {
    PictureRect panel;
    int scale = 1;
};
OverlayPlacement PlaceOverlay(const PictureRect& picture, const std::vector<OverlayLine>& lines);

// Draws the panel at `placement.panel` into 32-bit pixels, `pixels` being where the placement's
// (0, 0) is and rows `pitch_pixels` apart. Over the picture (`over_picture`) the panel darkens
// what is there; otherwise (a texture the renderer blends over the picture) it writes the
// panel's own colour with its translucency in the alpha byte. Nothing outside it is written.
void DrawOverlay(const OverlayPlacement& placement, const std::vector<OverlayLine>& lines,
                 const WindowPixelFormat& format, bool over_picture, uint32_t* pixels,
                 int pitch_pixels);
