// The picture path of a window without a GPU renderer: the 320x200 frame is enlarged by whole
// factors with nearest-neighbour and scaled the rest of the way with linear filtering, as the
// GPU path does with its two textures, but in one pass of table lookups and row copies, so a
// software display costs a fraction of SDL's generic stretch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/shared/window_layout.h"

struct PictureScaler {
    PictureLayout layout;
    // Per destination column and row: the two source indices and the second one's weight
    // (0..256); a weight of 0 is a plain copy.
    std::vector<int> col0, col1, colw;
    std::vector<int> row0, row1, roww;
    // Widths that are not a whole factor: a source row's colours are followed by its blends
    // across each seam between two source pixels (`seam_blends` rows of them, each byte weighted
    // by `seam_weights`), and each column picks one of them (`pick`).
    int seam_blends = 0;
    std::vector<uint16_t> seam_weights;
    std::vector<uint16_t> pick;
    std::vector<uint32_t> row_colours;
    std::vector<uint32_t> pair;  // two source rows widened to dest.w, and a row for a blend
    std::vector<uint32_t> rows;  // for ScaleWidenedRows: the 200 source rows, widened
};

// a + (b - a) x w / 256 on each 8-bit channel of two 32-bit pixels, two channels at a time.
inline uint32_t BlendPixels(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t iw = 256 - w;
    uint32_t rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    uint32_t ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

// Where the 8-bit channels go in the window's 32-bit pixels, and the bits always set.
struct WindowPixelFormat {
    int red_shift = 16;
    int green_shift = 8;
    int blue_shift = 0;
    uint32_t opaque = 0xFF000000u;
};

// Pixels of the window's to draw into (SDL's window surface, or the display server's shared
// memory).
struct WindowPixels {
    uint32_t* pixels = nullptr;
    int w = 0;
    int h = 0;
    int pitch_pixels = 0;
    WindowPixelFormat format;
    bool blank = false;  // new memory: nothing of it has been drawn yet
};

// Builds the tables for a layout (dest.w, dest.h > 0).
void PrepareScaler(PictureScaler& scaler, const PictureLayout& layout);
// The window's picture path: writes the dest.w x dest.h picture of `pixels` (320x200 indices)
// through the 6-bit `dac` at `dest`, whose rows are `pitch_pixels` apart. The palette becomes
// 256 window pixels once; each source row is converted and widened once and each output row
// written once, straight into `dest`.
void DrawPicture(PictureScaler& scaler, const uint8_t* pixels, const uint8_t* dac,
                 const WindowPixelFormat& format, uint32_t* dest, int pitch_pixels);
// The vertical step alone: output rows [y0, y1) into `dest` (row y0 first) from `rows`, the 200
// source rows already widened to dest.w by the caller (for a picture that is in colour already;
// PrepareScaler leaves `rows` empty).
void ScaleWidenedRows(const PictureScaler& scaler, int y0, int y1, uint32_t* dest,
                      ptrdiff_t pitch_pixels);
