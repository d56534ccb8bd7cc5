// Work buffers and the whole-buffer operations the scenes chain every frame. A buffer is a
// 64 KB segment; every offset is formed in 16 bits and wraps inside the block.
#pragma once
#include <cstdint>

#include "machine/dos.h"

extern Segment BufA, BufB, BufC, BufD, BufE, BufF;

void CopyBuffer(Segment source, Segment destination);
void ClearBuffer(Segment segment);
void AverageInto(Segment source, Segment destination);
void BlurBuffer(Segment segment);
void OverlayNonZero(Segment source, Segment destination);
void WaitRetrace();
