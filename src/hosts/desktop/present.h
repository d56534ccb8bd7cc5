// What each of the window's present paths is given, and what they share. The paths: a GPU
// renderer (present_gpu.cpp), and the host's own scaler into the X server's shared images or
// SDL's window surface (present_scaled.cpp).
#pragma once
#include "hosts/desktop/overlay.h"
#include "hosts/shared/window_layout.h"
#include "machine/display_frame.h"

struct PresentRequest {
    const DisplayFrame* frame = nullptr;     // the frame to show
    bool fresh = false;                      // not the frame the window shows now
    bool redraw = false;                     // the window lost its contents (exposed, resized)
    const OverlayStatus* overlay = nullptr;  // the help panel's status to draw, nullptr: hidden
    PixelAspect aspect = PixelAspect::FourThree;
    bool integer_scaling = false;
};

enum class PresentResult {
    Drawn,      // the frame is in the window's pixels
    Nothing,    // there were no pixels to draw into (the window surface is not there yet)
    ImagesBusy  // both shared images are still with the X server: try again shortly
};

// The diagnostic log gets the picture's place whenever the window's size changes.
void NoteLayout(int output_w, int output_h, const PictureLayout& layout);
