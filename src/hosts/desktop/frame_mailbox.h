// The window's one intake of frames: the newest DisplayFrame handed over, kept under a lock with
// its sequence. The program's thread posts each frame the machine hands the window's port; the
// window's thread takes the newest for its loop, or copies it without taking it (F12's
// screenshots), and never reads the machine's latch itself. Three buffers take turns, so a
// frame is copied once on its way in and not again on its way out.
#pragma once
#include <cstdint>

#include "machine/display_frame.h"

// The posting side (one thread): `frame` is the newest refresh begun.
void PostFrame(const DisplayFrame& frame);
// The sequence of the newest frame posted (0: none yet).
uint64_t MailboxSequence();
// The window's side: `*frame` becomes the newest frame posted when it has not been taken yet;
// false when there is none new. The frame stays the window's until its next take.
bool TakeNewestFrame(const DisplayFrame** frame);
// Copies the newest frame posted, taken or not, without taking it.
void CopyMailboxFrame(DisplayFrame& out);
// Empties the box (a new window, a new run); `*frame` becomes a blank frame of sequence 0.
void ClearFrameMailbox(const DisplayFrame** frame);
