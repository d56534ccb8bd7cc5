// The recorder's pictures, encoded and written on every core: the program hands over a copy of
// each frame and goes on; a bounded queue keeps memory small when the disk is slower.
#pragma once
#include "machine/display_frame.h"
#include <cstdint>
#include <string>

class OutputFolder;

// Starts one writer thread per core the process may run on. A thread that cannot be started
// (low memory) is done without; with none at all, frames are written on the caller's thread.
void StartFrameWriters(const OutputFolder& folder);
// Queues DIR/frame-NNNNNN.png of 320x200 indices and the 6-bit DAC; waits while the queue is
// full. False once a frame could not be written: FrameWriteError() says which and why.
bool QueueFrame(const DisplayFrame& frame);
// Waits until every queued frame is written (or given up after an error) and ends the threads.
void StopFrameWriters();
// The first failure: "cannot write DIR/frame-NNNNNN.png: REASON", or empty.
std::string FrameWriteError();
// The frame that failed first, or -1: the frames from it on are not part of the recording.
int64_t FirstFailedFrame();
