// A rotated and zoomed view of a 256x256 texture that tiles the plane, in 8.8 fixed point.
#pragma once
#include <cstdint>

#include "machine/dos.h"

void Rotozoom(uint16_t centreColumn, uint16_t centreRow, uint16_t zoom, uint8_t angle,
              Segment source, Segment destination);

// The four 8.8 steps of one call: along a screen row (dUx, dVx) and from one screen row to the
// next (dUy, dVy). Each is a table entry times the zoom over 256, truncated toward zero, in its
// low 16 bits.
struct RotozoomSteps {
    uint16_t dUx = 0;
    uint16_t dVx = 0;
    uint16_t dUy = 0;
    uint16_t dVy = 0;
};
RotozoomSteps ComputeRotozoomSteps(uint16_t zoom, uint8_t angle);
