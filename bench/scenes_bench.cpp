// One whole pass of each scene's frame loop on the default data set, without the pacing wait
// and the music query, and the whole demo on the virtual clock.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "control/keyboard.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "media/anim.h"
#include "media/pcx.h"
#include "render/bigtext.h"
#include "render/buffers.h"
#include "render/palette.h"
#include "render/trig.h"
#include "scenes/palette_wave.h"
#include "scenes/rotozoom_scene.h"
#include "scenes/stage.h"
#include "scenes/title.h"

namespace {

// The machine as start-up leaves it, in the default data set's directory.
void StartUpForBenchmark() {
    if (chdir(K5_BENCH_DATA_DIR) != 0) std::abort();
    ResetMachine();
    ResetAnimSlots();
    Segment* buffers[6] = {&BufA, &BufB, &BufC, &BufD, &BufE, &BufF};
    for (Segment* b : buffers) {
        *b = HeapAllocate(65535).segment;
        ClearBuffer(*b);
    }
    GetRomFont();
    BuildTrigTables();
}

void BM_TitlePass(benchmark::State& state) {
    StartUpForBenchmark();
    OpenAnim(PStr("epilli.zr7"), 1);
    ReadAnimPalette(1);
    SceneStage = 4;  // noise and all three texts: scene 1's heaviest pass
    int frames = 0;
    for (auto _ : state) {
        DrawScene1Pass();
        if (++frames == 40) {
            CloseAnim(1);
            OpenAnim(PStr("epilli.zr7"), 1);
            ReadAnimPalette(1);
            frames = 0;
        }
    }
    CloseAnim(1);
}
BENCHMARK(BM_TitlePass)->Unit(benchmark::kMicrosecond);

// The title stream's frames alone, in a loop as the scenes read them.
void BM_ReadTitleFrame(benchmark::State& state) {
    StartUpForBenchmark();
    OpenAnim(PStr("epilli.zr7"), 1);
    ReadAnimPalette(1);
    int frames = 0;
    for (auto _ : state) {
        ReadAnimFrame(BufA, 1);
        if (++frames == 40) {
            CloseAnim(1);
            OpenAnim(PStr("epilli.zr7"), 1);
            ReadAnimPalette(1);
            frames = 0;
        }
        benchmark::ClobberMemory();
    }
    CloseAnim(1);
    state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_ReadTitleFrame)->Unit(benchmark::kMicrosecond);

void BM_RotozoomPass(benchmark::State& state) {
    StartUpForBenchmark();
    LoadPcx(PStr("tarpo.zr7"), BufE, 256, 256);
    LoadPcx(PStr("mirvel.zr7"), BufF, 256, 256);
    RotoAngle = 0;
    RotoPhase = 0;
    RevealLevel = 0;
    for (auto _ : state) {
        // The reveal pass runs in the first 128 frames only; keep it in the measured mix.
        if (RevealLevel == 256) RevealLevel = 0;
        DrawScene3Frame();
    }
}
BENCHMARK(BM_RotozoomPass)->Unit(benchmark::kMicrosecond);

void BM_PaletteWavePass(benchmark::State& state) {
    StartUpForBenchmark();
    for (int k = 0; k < 768; ++k) WorkPalette[k] = static_cast<uint8_t>(k % 64);
    for (auto _ : state) DrawScene4Frame();
}
BENCHMARK(BM_PaletteWavePass)->Unit(benchmark::kMicrosecond);

// The program itself on the virtual clock: 79.7 s of presentation, nothing written.
void BM_DemoOffline(benchmark::State& state) {
    const std::string program = K5_BENCH_PROGRAM;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(K5_BENCH_DATA_DIR) != 0) _exit(127);
            if (!freopen("/dev/null", "w", stdout)) _exit(127);
            execl(program.c_str(), program.c_str(), "--offline", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("demo failed");
    }
    state.counters["x_real_time"] = benchmark::Counter(
        79.68 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoOffline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
