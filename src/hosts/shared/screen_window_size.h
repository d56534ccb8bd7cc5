// The window's size when --scale is not given: the largest whole scale of the picture that
// fits in about three quarters of the usable desktop (960x720 on 1920x1080, 1920x1440 on
// 3840x2160), counted in the output's pixels so a scaled output gets as sharp a window.
#pragma once

#include "hosts/shared/window_layout.h"

struct ScreenWindow {
    int scale = 3;     // whole factor of 320x240 (4:3) or 320x200 (square), in pixels
    PictureRect size;  // the window, in the window system's units (pixels / pixels_per_unit)
};

// `usable_w` x `usable_h`: the usable desktop in window units; `pixels_per_unit`: the output's
// scale factor (1 on X11, 2 on a doubled Wayland output). Unknown sizes (0) give scale 3.
ScreenWindow WindowForScreen(int usable_w, int usable_h, double pixels_per_unit,
                             PixelAspect aspect);
