// Animation streams: read front to back, one byte at a time, through ten numbered slots.
#pragma once
#include <cstdint>

#include "platform/dos.h"

inline constexpr int AnimSlotCount = 10;

void OpenAnim(const PString& name, uint16_t slot);
void ReadAnimPalette(uint16_t slot);
void ReadAnimFrame(Segment segment, uint16_t slot);
uint8_t ReadAnimByte(uint16_t slot);
void CloseAnim(uint16_t slot);
