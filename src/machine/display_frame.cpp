#include "machine/display_frame.h"

#include "machine/video.h"

void DacToColours(const uint8_t* dac, DacColours& out) {
    for (int i = 0; i < 256; ++i) {
        out[i] = static_cast<uint32_t>(DacLevelTo8Bit[dac[3 * i]]) << 16 |
                 static_cast<uint32_t>(DacLevelTo8Bit[dac[3 * i + 1]]) << 8 |
                 DacLevelTo8Bit[dac[3 * i + 2]];
    }
}
