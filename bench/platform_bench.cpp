// The service point is met at every palette register write, thousands of times a frame: idle,
// it must cost no more than a clock read and an atomic load.
#include <benchmark/benchmark.h>

#include "machine/machine_config.h"
#include "machine/timer.h"
#include "machine/video.h"

namespace {

void ServicePointVirtualClock(benchmark::State& state) {
    ResetMachine();
    for (auto _ : state) ServicePoint();
    ResetMachine();
}
BENCHMARK(ServicePointVirtualClock);

void ServicePointRealClock(benchmark::State& state) {
    ResetMachine();
    UseRealClock();
    // The first call latches; after that no refresh passes for most calls.
    for (auto _ : state) ServicePoint();
    ResetMachine();
}
BENCHMARK(ServicePointRealClock);

void PaletteUploadWithServicePoints(benchmark::State& state) {
    ResetMachine();
    UseRealClock();
    for (auto _ : state) {
        for (int e = 0; e < 256; ++e) {
            DacWriteIndex(static_cast<uint8_t>(e));
            DacWriteData(1);
            DacWriteData(2);
            DacWriteData(3);
            ServicePoint();
        }
    }
    ResetMachine();
}
BENCHMARK(PaletteUploadWithServicePoints);

}  // namespace
