#include "music/virtual_device.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "machine/host_port.h"
#include "machine/retrace_clock.h"
#include "machine/timer.h"
#include "machine/transport_run.h"
#include "music/mix_ring.h"

namespace {

constexpr uint64_t ChunkFrames = 4096;

// The program's thread.
struct VirtualState {
    uint64_t handed = 0;        // clock sample up to which the mix is handed over
    uint64_t engine_start = 0;  // clock sample at which the playing module started
};
VirtualState Virtual;
int16_t Chunk[2 * ChunkFrames];

// The clock starts again from 0 (a reset, a seek's run), and the mix with it.
const ProgramStateReset BackToTheClocksStart([] { Virtual = {}; });

}  // namespace

void VirtualDeviceOpen() {
    SetClockAdvanceHook(VirtualCatchUp);
    MixAheadStart();
}

void VirtualDeviceClose(uint64_t clock_sample) {
    MixAheadStop();
    VirtualCatchUp(clock_sample);
    SetClockAdvanceHook(nullptr);
}

void VirtualCatchUp(uint64_t clock_sample) {
    while (Virtual.handed < clock_sample) {
        uint64_t n = std::min(clock_sample - Virtual.handed, ChunkFrames);
        {
            std::lock_guard<std::mutex> hold(EngineLock);
            if (PlayingEngine() != nullptr) {
                Hand(Chunk, n);
            } else {
                std::memset(Chunk, 0, n * 2 * sizeof(int16_t));
            }
        }
        Host().audio_mixed(Chunk, n);
        Virtual.handed += n;
    }
}

void VirtualEngineStarts() {
    VirtualCatchUp(VirtualClockSample());
    Virtual.engine_start = Virtual.handed;
}

uint64_t VirtualHeard() {
    VirtualCatchUp(VirtualClockSample());
    return Virtual.handed > Virtual.engine_start ? Virtual.handed - Virtual.engine_start : 0;
}

uint64_t VirtualShown() {
    uint64_t at = VirtualShownSample();
    return at > Virtual.engine_start ? at - Virtual.engine_start : 0;
}

uint64_t VirtualEngineStart() {
    return Virtual.engine_start;
}
