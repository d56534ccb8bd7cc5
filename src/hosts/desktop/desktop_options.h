// The window's options: its size and shape, and whether it plays sound.
#pragma once
#include "hosts/shared/pixel_aspect.h"

struct DesktopOptions {
    bool fullscreen = false;
    int scale = 0;  // --scale N: window of N x (320x240 or 320x200); 0: N = 3
    PixelAspect aspect = PixelAspect::FourThree;
    bool integerScaling = false;
    bool noSound = false;  // the silent device, with the scenes still on time
};
