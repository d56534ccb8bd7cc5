// The title scene's noise: every empty pixel of a frame becomes the dark end of the green ramp.
#pragma once
#include "machine/dos.h"

// One draw from 24 per pixel of value 0 of the frame, in scan order, each adding 64.
void AddNoise(Segment segment);
