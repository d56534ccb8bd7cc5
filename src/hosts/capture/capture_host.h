// The capture host: the demo on the virtual clock with no window and no audio device, every
// refresh handed to the recorder (--record) or the video output (--video), or to nothing
// (--offline).
#pragma once
#include <string>

#include "hosts/capture/capture_options.h"
#include "machine/machine_config.h"

// Runs `program` on this thread on the virtual clock, from `data_dir` (empty: here): starts the
// recorder, runs the program and its exit steps, finishes the recording and the video output,
// then reports. A capture run is unattended (the hour's limit holds). Returns the process's
// exit code.
int RunCapture(const std::string& data_dir, const MachineConfig& machine,
               const CaptureOptions& capture, void (*program)());
