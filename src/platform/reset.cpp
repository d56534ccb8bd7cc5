// The machine's state as it is before the program starts, and the options in force. Every host
// resets the machine through here before it runs the demo.
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/trace.h"

namespace {
PlatformOptions Options;
}  // namespace

void ResetPlatform(const PlatformOptions& options) {
    Options = options;
    SetPlatformObserver(nullptr);
    ResetRecorder();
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
