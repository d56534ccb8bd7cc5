// PCX version 5, 8 bits in one plane: each scan line coded on its own (runs up to 63, never
// across a line end), then the 0Ch marker and the palette in 8-bit levels.
#include "encode/pcx_writer.h"

#include <algorithm>

#include "machine/little_endian.h"

namespace zr7 {
namespace {

constexpr int HeaderBytes = 128;
constexpr int MaxRun = 63;
constexpr uint8_t RunFlag = 0xC0;
constexpr uint8_t PaletteMarker = 0x0C;
constexpr uint16_t Dpi = 300;

void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    PutLittleEndian(&out[at], value, 2);
}

}  // namespace

std::vector<uint8_t> WritePcx(const uint8_t* pixels, int width, int height,
                              const uint8_t* palette6bit768) {
    // Scan lines hold an even number of bytes; an odd width gets one pad byte of 0.
    int bytesPerLine = width + (width & 1);
    std::vector<uint8_t> out(HeaderBytes, 0);
    out[0] = 0x0A;  // ZSoft
    out[1] = 5;     // version 5: 256-colour palette at the end
    out[2] = 1;     // run-length coding
    out[3] = 8;     // bits per pixel per plane
    PutWord(out, 4, 0);
    PutWord(out, 6, 0);
    PutWord(out, 8, static_cast<uint16_t>(width - 1));
    PutWord(out, 10, static_cast<uint16_t>(height - 1));
    PutWord(out, 12, Dpi);
    PutWord(out, 14, Dpi);
    out[65] = 1;  // planes
    PutWord(out, 66, static_cast<uint16_t>(bytesPerLine));
    PutWord(out, 68, 1);  // palette info: colour
    PutWord(out, 70, static_cast<uint16_t>(width));
    PutWord(out, 72, static_cast<uint16_t>(height));

    std::vector<uint8_t> line(static_cast<size_t>(bytesPerLine), 0);
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels + static_cast<size_t>(y) * width, width, line.begin());
        for (int x = 0; x < bytesPerLine;) {
            int n = 1;
            while (x + n < bytesPerLine && n < MaxRun && line[x + n] == line[x]) ++n;
            uint8_t value = line[x];
            if (n == 1 && value < RunFlag) {
                out.push_back(value);
            } else {
                out.push_back(static_cast<uint8_t>(RunFlag | n));
                out.push_back(value);
            }
            x += n;
        }
    }
    out.push_back(PaletteMarker);
    for (int i = 0; i < 768; ++i) out.push_back(static_cast<uint8_t>(palette6bit768[i] << 2));
    return out;
}

}  // namespace zr7
