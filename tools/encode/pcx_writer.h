// Writes PCX pictures: version 5, 8 bits, one plane, RLE that never crosses a line end, the
// 0Ch marker and the 256-colour palette (6-bit levels scaled by 4).
#pragma once
#include <cstdint>
#include <vector>

namespace zr7 {

std::vector<uint8_t> WritePcx(const uint8_t* pixels, int width, int height,
                              const uint8_t* palette6bit768);

}  // namespace zr7
