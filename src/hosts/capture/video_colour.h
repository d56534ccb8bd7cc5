// The enlarged picture's colours into an encoder's planes. Y'CbCr is BT.709 in limited range,
// each pixel's from its own 8-bit colour, rounded once. At 4:2:0 a colour sample is the mean of
// the four pixels it covers and nothing else (no filter reaching into the blocks around it), so
// inside a source pixel it is exactly that pixel's colour and on a seam the blend of the pixels
// there; it sits at the centre of its four pixels (AVCHROMA_LOC_CENTER).
#pragma once
#include <cstddef>
#include <cstdint>

// Planes of one slice of rows, each with its own pitch in bytes.
struct PlaneRows {
    uint8_t* plane[3] = {};
    ptrdiff_t pitch[3] = {};
};

// `rows` rows of `width` pixels 0x00RRGGBB (rows `pitch` pixels apart) into Y, Cb and Cr at every
// pixel.
void RgbToYuv444(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, const PlaneRows& out);
// The same into Y at every pixel and Cb, Cr for every 2x2 block (`width` and `rows` even; the
// colour planes' rows are the slice's halves).
void RgbToYuv420(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, const PlaneRows& out);

// A whole frame's Cb and Cr at 4:2:0, as RgbToYuv420 makes them.
struct ChromaPlanes {
    const uint8_t* plane[2] = {};
    ptrdiff_t pitch[2] = {};
    int width = 0;
    int height = 0;
};
// Y of rows [y0, y0 + rows) of a frame whose colour planes are done: each pixel's Y is the one
// that brings it closest (least squares in RGB) to its own colour with the colour a player
// gives it, interpolated bilinearly from the samples around it. Inside a source pixel that is
// the Y of its own colour; on a seam it makes up for the colour the neighbours lend it.
void RgbToLuma420(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, int y0,
                  const ChromaPlanes& chroma, uint8_t* luma, ptrdiff_t luma_pitch);
// The same rows as planes of G, B and R (AV_PIX_FMT_GBRP), unchanged.
void RgbToGbr(const uint32_t* rgb, ptrdiff_t pitch, int width, int rows, const PlaneRows& out);
