// Animation streams: read front to back, one byte at a time, through ten numbered slots.
#pragma once
#include <cstdint>

#include "machine/dos.h"

inline constexpr int AnimSlotCount = 10;

void OpenAnim(const PString& name, uint16_t slot);
void ReadAnimPalette(uint16_t slot);
void ReadAnimFrame(Segment segment, uint16_t slot);
uint8_t ReadAnimByte(uint16_t slot);
void CloseAnim(uint16_t slot);

// A frame whose escape or threshold byte is 1Ah never completes once its file has ended: every
// further 1Ah is one more escape byte or one more empty run. The decoder gives such a frame up
// after this many reads past the end without a pixel written, a whole raw frame's worth of
// token bytes and more.
inline constexpr uint32_t AnimStallReads = 64000u * 2 + 1024;

// Marks every slot closed without touching a file. For tests, after ResetMachine has closed
// all files.
void ResetAnimSlots();
