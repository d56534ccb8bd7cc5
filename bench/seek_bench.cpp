// A seek in the window, from the request to the picture of its moment: the demo runs again from
// its start on the virtual clock up to there. The window is SDL's dummy driver, the sound No
// Sound, the demo held paused between seeks, so each iteration is one whole seek.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "control/startup.h"
#include "hosts/run.h"
#include "machine/keys.h"
#include "machine/transport.h"

namespace {

class HeldWindow {
public:
    HeldWindow() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        program_ = std::thread([] {
            RunOptions options;
            options.dataDir = K5_BENCH_DATA_DIR;
            options.desktop.noSound = true;
            RunOnHost(options, DemoMain);
        });
        while (DemoSeconds() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        TogglePause();
        while (!Holding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldWindow() {
        QueueExitRequest();
        program_.join();
        ResetMachine();
        unsetenv("SDL_VIDEODRIVER");
    }

private:
    std::thread program_;
};

HeldWindow& Window() {
    static HeldWindow window;
    return window;
}

void BM_SeekInTheWindow(benchmark::State& state) {
    Window();
    double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        // From the start each time: a seek back from later in the demo runs the same way.
        auto start = std::chrono::steady_clock::now();
        SeekTo(seconds);
        while (Seeking() || !Holding()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
BENCHMARK(BM_SeekInTheWindow)
    ->Arg(1)->Arg(20)->Arg(40)->Arg(60)->Arg(79)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
