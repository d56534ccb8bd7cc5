// The newest frame the program handed the window: posted on the program's thread at each
// refresh, taken on the host's.
#pragma once
#include <cstdint>

#include "machine/display_frame.h"

void PostFrame(const DisplayFrame& frame);
// The sequence of the newest posted frame (0: none yet), without the copy: the host polls it
// to know whether to present.
uint64_t PostedSequence();
// The newest posted frame, copied out under the mailbox's lock.
void CopyPostedFrame(DisplayFrame& out);
// Back to no frame (a new run).
void ClearPostedFrame();
