// Big text: every dot of an 8x8 glyph becomes a 2x2 block. Offsets wrap in 16 bits and nothing
// is clipped, so text past the frame lands in the tail or at the top of the same buffer.
#include "render/bigtext.h"

#include "machine/memory.h"
#include "machine/video.h"

FarPointer FontPointer;

void GetRomFont() {
    FontPointer = VideoBiosFont8x8();
}

void DrawBigText(int16_t x, int16_t y, PString text, Segment segment, uint8_t colour,
                 uint8_t spacing) {
    const int n = text[0];
    if (n == 0) return;
    const uint8_t* font = SegmentBytes(FontPointer.segment);
    uint8_t* out = SegmentBytes(segment);
    for (int i = 1; i <= n; ++i) {
        const uint16_t glyph = static_cast<uint16_t>(FontPointer.offset + 8 * text[i]);
        // The advance is 14 + spacing while a glyph is 16 wide: neighbours overlap at spacing 0.
        const int cellX = x + 14 * (i - 1) + spacing * i;
        for (int r = 0; r < 8; ++r) {
            const uint8_t g = font[static_cast<uint16_t>(glyph + r)];
            if (g == 0) continue;
            const int rowStart = (y + 2 * r) * 320 + cellX;
            for (int b = 0; b < 8; ++b) {
                if ((g & (0x80 >> b)) == 0) continue;
                const uint16_t o = static_cast<uint16_t>(rowStart + 2 * b);
                out[o] = colour;
                out[static_cast<uint16_t>(o + 1)] = colour;
                out[static_cast<uint16_t>(o + 320)] = colour;
                out[static_cast<uint16_t>(o + 321)] = colour;
            }
        }
    }
}
