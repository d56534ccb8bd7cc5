// What a window must show of a recorded frame, for the tests that read a window back.
#pragma once
#include <vector>

#include "hosts/shared/native/png.h"

// The scaler's picture of `frame` (a recorder's PNG) in a w x h window's 4:3 rectangle, black
// around it, as 8-bit RGB rows.
std::vector<unsigned char> ExpectedWindowRgb(const PalettedImage& frame, int w, int h);
