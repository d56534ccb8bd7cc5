// The machine's state as it is before the program starts. Every host resets the machine through
// here before it runs the demo.
#include "machine/files.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/trace.h"
#include "machine/transport_run.h"
#include "machine/video.h"

void ResetMachine(const MachineConfig& config) {
    SetPlatformObserver(nullptr);
    Host().reset();
    ResetFiles();
    ResetExitSteps();
    ResetKeys();
    ResetVideo();
    ResetMemory();
    ResetClock(config);
    ResetTransport(config);
    ResetProgramState();
}
