// A rotated and zoomed view of a 256x256 texture that tiles the plane, in 8.8 fixed point.
#pragma once
#include <cstdint>

#include "platform/dos.h"

void Rotozoom(uint16_t centreColumn, uint16_t centreRow, uint16_t zoom, uint8_t angle,
              Segment source, Segment destination);
