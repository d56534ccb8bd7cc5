// The video BIOS's 8x8 character set: 256 glyphs in code page 437 order, 8 bytes each, top row
// first, bit 7 the leftmost dot. Drawn for this project.
#pragma once
#include <cstdint>

extern const uint8_t RomFont8x8[256 * 8];
