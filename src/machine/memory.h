// Conventional memory: the runtime heap hands out 64 KB blocks, each at offset 0 of its own
// segment, and the fixed segments of the screen and the video BIOS ROM.
#pragma once
#include <cstdint>

#include "machine/dos.h"

// The 65536 bytes behind a segment: an allocated block, ScreenSegment or VideoBiosSegment.
// Any other segment ends the process with runtime error 204 (invalid pointer).
uint8_t* SegmentBytes(Segment segment);

// Allocates `size` bytes, rounded up to whole 8-byte units; a block of 65535 bytes fills a
// segment. When the heap is exhausted the runtime ends the process with error 203.
FarPointer HeapAllocate(uint16_t size);
void HeapRelease(FarPointer block, uint16_t size);

// How many 64 KB blocks the heap holds (default: plenty). Tests lower it to exercise error 203.
void SetHeapBlockLimit(int blocks);
// Blocks currently allocated.
int HeapBlocksInUse();

// Video BIOS font information (INT 10h AX=1130h BH=01h): the 8x8 character set, 256 glyphs of
// 8 bytes in code page 437 order, in the video BIOS ROM.
inline constexpr Segment VideoBiosSegment = 0xC000;
FarPointer VideoBiosFont8x8();

// Back to the empty heap, the screen cleared and the video BIOS ROM in place (ResetMachine).
void ResetMemory();
