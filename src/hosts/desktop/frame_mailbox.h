// The window's one intake of frames: the newest DisplayFrame handed over, kept under a lock with
// its sequence. The program's thread posts; the window's thread takes the newest (its loop) or
// copies it without taking it (F12's screenshots), and never reads the machine's latch itself.
#pragma once
#include <cstdint>

#include "machine/display_frame.h"

// The program's side: `frame` is the newest refresh begun.
void PostFrame(const DisplayFrame& frame);
// Today's feed, on the window's thread: the machine's latched frame, posted when it is newer
// than the one in the box. Once the machine hands every refresh begun to the port, the port
// posts it instead and this goes.
void FeedFrameMailbox();
// The sequence of the frame in the box (0: none yet).
uint64_t MailboxSequence();
// Copies the frame in the box into `out` when it is another than `out` holds (by sequence: a
// new run counts from 1 again); false when it is the same.
bool TakeNewerFrame(DisplayFrame& out);
// Copies the frame in the box, whatever `out` held.
void CopyMailboxFrame(DisplayFrame& out);
// Empties the box (a new window, a new run).
void ClearFrameMailbox();
