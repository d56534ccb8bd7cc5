// The window's picture path without a GPU: a latched 320x200 frame with its DAC to the window's
// pixels, timed against a memcpy of the same destination size, the two taking turns in each
// iteration so that the machine's load weighs on both alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hosts/desktop/picture_scaler.h"
#include "hosts/shared/window_layout.h"
#include "machine/video.h"

namespace {

// A frame with every index and a palette of every level, so no lookup is cheaper than usual.
LatchedFrame SampleFrame() {
    LatchedFrame frame;
    for (int i = 0; i < 64000; ++i) frame.pixels[i] = static_cast<uint8_t>((i * 7) ^ (i / 320));
    for (int i = 0; i < 768; ++i) frame.dac[i] = static_cast<uint8_t>((i * 5) % 64);
    frame.open = true;
    return frame;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Arguments: the window's width and height; the picture fills it at 4:3 as the window does.
void PicturePathAgainstMemcpy(benchmark::State& state) {
    const int window_w = static_cast<int>(state.range(0));
    const int window_h = static_cast<int>(state.range(1));
    PictureLayout layout = ComputePictureLayout(window_w, window_h, PixelAspect::FourThree, false);
    PictureScaler scaler;
    PrepareScaler(scaler, layout);
    LatchedFrame frame = SampleFrame();
    const size_t bytes = static_cast<size_t>(window_w) * window_h * 4;
    std::vector<uint32_t> window(bytes / 4);
    std::vector<uint32_t> copy_source(bytes / 4, 0x00102030u);
    std::vector<uint32_t> copy_dest(bytes / 4);
    uint32_t* dest = window.data() + layout.dest.y * window_w + layout.dest.x;
    double picture_seconds = 0;
    double memcpy_seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        DrawPicture(scaler, frame.pixels, frame.dac, WindowPixelFormat{}, dest, window_w);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy_dest.data(), copy_source.data(), bytes);
        benchmark::DoNotOptimize(copy_dest.data());
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        state.SetIterationTime(Seconds(t1 - t0));
        picture_seconds += Seconds(t1 - t0);
        memcpy_seconds += Seconds(t2 - t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["picture_ms"] = picture_seconds / n * 1e3;
    state.counters["memcpy_ms"] = memcpy_seconds / n * 1e3;
    // The picture path's time over memcpy's: the target is at most 2.
    state.counters["vs_memcpy"] = memcpy_seconds > 0 ? picture_seconds / memcpy_seconds : 0;
}
BENCHMARK(PicturePathAgainstMemcpy)
    ->Args({960, 720})
    ->Args({640, 480})
    ->Args({1280, 960})
    ->Args({1440, 1080})
    ->Args({1600, 1200})
    ->Args({1920, 1440})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
