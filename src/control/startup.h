// Start-up, the scene timeline and the normal shut-down: the demo's main flow.
#pragma once
#include "machine/dos.h"

// The far addresses the heap returned for BufA to BufF, kept to release them.
extern FarPointer BufferBlocks[6];
inline constexpr uint16_t BufferRequestSize = 65535;

// The whole program: start-up, scenes 1 to 5, shut-down; ends through ExitProcess.
void DemoMain();
