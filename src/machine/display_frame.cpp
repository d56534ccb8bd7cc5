/*
 * Expands a 6-bit palette to packed 8-bit colours by table lookup.
 */
#include "machine/display_frame.h"

// clang-format off
const uint8_t DacLevelTo8Bit[64] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45, 49, 53, 57, 61,
    65, 69, 73, 77, 81, 85, 89, 93, 97, 101, 105, 109, 113, 117, 121, 125,
    130, 134, 138, 142, 146, 150, 154, 158, 162, 166, 170, 174, 178, 182, 186, 190,
    194, 198, 202, 206, 210, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251, 255,
};
// clang-format on

void DacToColours(const uint8_t* dac, DacColours& out) {
    // Levels index the 64-entry table unchecked, so each of the 768 bytes must be at most 63.
    for (int i = 0; i < 256; ++i) {
        // Levels 63, 0, 32 become 255, 0, 130, packed as 0x00FF0082.
        out[i] = static_cast<uint32_t>(DacLevelTo8Bit[dac[3 * i]]) << 16 |
                 static_cast<uint32_t>(DacLevelTo8Bit[dac[3 * i + 1]]) << 8 |
                 DacLevelTo8Bit[dac[3 * i + 2]];
    }
}
