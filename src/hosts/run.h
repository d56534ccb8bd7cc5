// Which host runs the demo: the options of a run, each part for its owner, and the one place
// the host is chosen from them.
#pragma once
#include <string>

#include "hosts/capture/capture_options.h"
#include "hosts/desktop/desktop_options.h"
#include "machine/machine_config.h"

struct RunOptions {
    std::string dataDir;  // --data DIR: run as if started there
    MachineConfig machine;
    DesktopOptions desktop;
    CaptureOptions capture;
};

// Runs `program` as the demo's main flow: on the capture host (virtual clock) when a capture is
// asked for, else in the window (its own thread, real clock). Returns the process's exit code.
int RunOnHost(const RunOptions& options, void (*program)());
