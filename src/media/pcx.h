// PCX pictures (version 5, 8 bits, one plane, palette at the end), size given by the caller.
#pragma once
#include <cstdint>

#include "machine/dos.h"

void LoadPcx(const PString& name, Segment segment, uint16_t bytesPerLine, uint16_t lines);
