// Where the 320x200 picture goes in a window of any size (the desktop's window, the browser's
// canvas). The picture path: the frame is enlarged by whole factors with nearest-neighbour, then
// (unless --integer) scaled the rest of the way to `dest` with linear filtering, so no pixel is
// more than one screen pixel soft.
#pragma once

#include "hosts/shared/pixel_aspect.h"

struct PictureRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct PictureLayout {
    PictureRect dest;  // in window pixels, centred; the rest of the window is black
    int factor_x = 1;  // whole-number enlargement of the first, nearest-neighbour step
    int factor_y = 1;
};

// At 4:3 each pixel is 1 wide and 1.2 tall. With integer scaling at 4:3 the height factor is
// whole and the width is that height's at 4:3 (a whole factor only where it is one: 5 across
// for 6 down), so the shape stays; with square pixels both factors are whole.
PictureLayout ComputePictureLayout(int window_w, int window_h, PixelAspect aspect,
                                   bool integer_scaling);

// The window for --scale N: N times 320x240 (4:3) or 320x200 (square); 0 means 3.
PictureRect DefaultWindowSize(int scale, PixelAspect aspect);

// The largest scale up to `scale` (0 means 3) whose window fits `avail_w` x `avail_h`; at least 1.
int FittingScale(int scale, PixelAspect aspect, int avail_w, int avail_h);
