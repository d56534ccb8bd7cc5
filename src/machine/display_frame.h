// One refresh of the emulated display as every host receives it: the window presents it, the
// recorder and the video exporter write it, the browser draws it.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int DisplayWidth = 320;
inline constexpr int DisplayHeight = 200;
inline constexpr int DisplayPixels = DisplayWidth * DisplayHeight;

struct DisplayFrame {
    uint8_t pixels[DisplayPixels];  // palette indices, row by row
    uint8_t dac[768];               // 256 x (red, green, blue), 6-bit levels
    bool open = false;              // mode 13h (false: text mode, shown black)
    int64_t refresh = -1;           // the refresh of the display this frame began
    int64_t index = -1;             // its number in a recording (0 at --start-at); -1 live
    uint64_t sequence = 0;          // grows with every frame handed over
    int64_t latched_ns = 0;         // steady clock (MonotonicNs) of the hand-over
};

// 6-bit DAC level to 8-bit: (v * 255 + 31) / 63.
extern const uint8_t DacLevelTo8Bit[64];

// The DAC's 256 colours as 0x00RRGGBB, each 6-bit level shown as (v * 255 + 31) / 63: the one
// conversion every consumer of a frame uses.
using DacColours = std::array<uint32_t, 256>;
void DacToColours(const uint8_t* dac, DacColours& out);
inline uint8_t ColourRed(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
inline uint8_t ColourGreen(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t ColourBlue(uint32_t c) { return static_cast<uint8_t>(c); }
