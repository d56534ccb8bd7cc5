// Big text: the 8x8 ROM font at double size, transparent background, no clipping.
#pragma once
#include <cstdint>

#include "machine/dos.h"

extern FarPointer FontPointer;

void GetRomFont();
void DrawBigText(int16_t x, int16_t y, PString text, Segment segment, uint8_t colour,
                 uint8_t spacing);
