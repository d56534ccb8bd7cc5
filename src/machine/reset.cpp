// The machine's state as it is before the program starts, and the options in force. Every host
// resets the machine through here before it runs the demo.
#include "machine/host.h"
#include "machine/internal.h"
#include "machine/trace.h"

namespace {
PlatformOptions Options;
}  // namespace

void ResetPlatform(const PlatformOptions& options) {
    Options = options;
    SetPlatformObserver(nullptr);
    ResetRecorder();
    ResetCapture();
    ResetAudio();
    ResetFiles();
    ResetExitSteps();
    ResetKeys();
    ResetVideo();
    ResetMemory();
    ResetClock(options);
}

const PlatformOptions& CurrentOptions() {
    return Options;
}
