// The machine's state as it is before the program starts, and the options in force. Every host
// resets the machine through here before it runs the demo.
#include "machine/capture.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/trace.h"
#include "machine/transport_run.h"
#include "machine/video.h"

namespace {
PlatformOptions Options;
}  // namespace

void ResetPlatform(const PlatformOptions& options) {
    Options = options;
    SetPlatformObserver(nullptr);
    Host().reset();
    ResetCapture();
    ResetFiles();
    ResetExitSteps();
    ResetKeys();
    ResetVideo();
    ResetMemory();
    ResetClock(options);
    ResetTransport(options);
    ResetProgramState();
}

const PlatformOptions& CurrentOptions() {
    return Options;
}
