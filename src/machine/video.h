// The VGA as the demo sees it: the mode switch, the DAC ports, the retrace and the service point
// at which the platform latches the picture and hands queued key events to the keyboard hook.
#pragma once
#include <cstdint>

#include "machine/dos.h"

// INT 10h function 00h. Mode 13h opens the picture: the screen cleared and the standard VGA
// 256-colour palette loaded. Mode 03h closes it (text mode).
void SetVideoMode(uint8_t mode);

// Ports 3C8h (write index) and 3C9h (data): three data writes load one register (red, green,
// blue, 6-bit levels), then the index steps on by one.
void DacWriteIndex(uint8_t index);
void DacWriteData(uint8_t value);
// The current DAC, 256 x (red, green, blue).
const uint8_t* DacRegisters();

// The standard VGA default palette, loaded by the switch to mode 13h.
extern const uint8_t VgaDefaultPalette[768];

// 6-bit DAC level to 8-bit: (v * 255 + 31) / 63.
extern const uint8_t DacLevelTo8Bit[64];

// A service point: called after each screen or palette output. Latches the screen and the DAC
// into the presented frame when an emulated refresh has passed, and drains queued key events
// into the keyboard hook (which may end the process from here).
void ServicePoint();

// Returns just after the end of the next vertical blank of the emulated display.
void WaitVerticalRetrace();

// Video BIOS font information (INT 10h AX=1130h BH=01h): the 8x8 character set, 256 glyphs of
// 8 bytes in code page 437 order, in the video BIOS ROM.
inline constexpr Segment VideoBiosSegment = 0xC000;
FarPointer VideoBiosFont8x8();
