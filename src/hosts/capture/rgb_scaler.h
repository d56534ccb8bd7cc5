// The window's sharp enlargement for a picture already in colour: the 320x200 frame is enlarged
// by whole factors with nearest-neighbour and scaled the rest of the way with linear filtering
// (the tables of hosts/shared/native/picture_scaler), so no blur ever crosses a whole source
// pixel.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/shared/native/picture_scaler.h"

// The tables, and in tables.rows the 200 source rows of the picture being scaled, widened.
struct RgbScaler {
    PictureScaler tables;
};

// Tables for a width x height output filled by the picture.
void PrepareRgbScaler(RgbScaler& scaler, int width, int height);
// Widens the 320x200 picture's rows; once per picture, before ScaleRgbRows.
void WidenRgbPicture(RgbScaler& scaler, const uint32_t* picture);
// Output rows [y0, y1) into `dest` (row y0 first), rows `pitch` pixels apart.
void ScaleRgbRows(const RgbScaler& scaler, int y0, int y1, uint32_t* dest, ptrdiff_t pitch);
