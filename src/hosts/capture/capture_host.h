// The capture host: the demo on the virtual clock with no window and no audio device, every
// refresh handed to the recorder (--record) or the capture output (--video), or to nothing
// (--offline).
#pragma once
#include "machine/host.h"

// Whether `options` (and the capture output installed, if any) ask for a virtual-clock run.
bool RunsOnVirtualClock(const PlatformOptions& options);

// Runs `program` on this thread on the virtual clock: starts the recorder, runs the program and
// its exit steps, finishes the recording and the capture output, then reports. Returns the
// process's exit code.
int RunCapture(const PlatformOptions& options, void (*program)());
