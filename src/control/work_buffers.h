// The six 64 KB work buffers (BufA to BufF) the demo takes from the heap at start-up and gives
// back at either exit.
#pragma once
#include "machine/dos.h"

// The far addresses the heap returned for BufA to BufF, kept to release them.
extern FarPointer BufferBlocks[6];
inline constexpr uint16_t BufferRequestSize = 65535;

// Allocates and clears the buffers one by one: a heap that runs out on the sixth block ends the
// run with the first five already cleared.
void TakeWorkBuffers();
// Gives every block back to the heap.
void ReleaseWorkBuffers();
