// The window's picture path without a GPU: a latched 320x200 frame with its DAC to the window's
// pixels, timed against a memcpy of the same destination size, the two taking turns in each
// iteration so that the machine's load weighs on both alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hosts/desktop/picture_scaler.h"
#include "hosts/shared/window_layout.h"
#include "machine/video.h"

namespace {

// A frame with every index and a palette of every level, so no lookup is cheaper than usual.
DisplayFrame SampleFrame() {
    DisplayFrame frame;
    for (int i = 0; i < 64000; ++i) frame.pixels[i] = static_cast<uint8_t>((i * 7) ^ (i / 320));
    for (int i = 0; i < 768; ++i) frame.dac[i] = static_cast<uint8_t>((i * 5) % 64);
    frame.open = true;
    return frame;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Another thread that copies a destination into memory of its own once it is written, as the
// display server copies the window's pixels after each frame; the writer waits for it, untimed.
class Reader {
public:
    explicit Reader(size_t bytes) : copy_(bytes / 4), thread_([this] { Run(); }) {}
    ~Reader() {
        stop_ = true;
        thread_.join();
    }
    void Read(const uint32_t* from) {
        from_.store(from, std::memory_order_release);
        while (from_.load(std::memory_order_acquire) != nullptr) std::this_thread::yield();
    }

private:
    void Run() {
        while (!stop_) {
            const uint32_t* from = from_.load(std::memory_order_acquire);
            if (from == nullptr) {
                std::this_thread::yield();
                continue;
            }
            std::memcpy(copy_.data(), from, copy_.size() * 4);
            benchmark::DoNotOptimize(copy_.data());
            from_.store(nullptr, std::memory_order_release);
        }
    }
    std::vector<uint32_t> copy_;
    std::atomic<const uint32_t*> from_{nullptr};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Arguments: the window's width and height (the picture fills it at 4:3 as the window does),
// and where the destination is: 0 hot, written again at once; 1 cold: a window's pixels are
// read by the display server after each frame, so they are seldom in the program's cache, and
// cold runs go through destinations larger together than the last-level cache, the same ones
// for the picture and for memcpy; 2 read: one destination each, copied by another thread after
// every write, as the display server does (the window's own case); 3 the same with the writer
// asleep for a refresh between frames, as the host is, so each frame meets a core and a cache
// that others have used.
void PicturePathAgainstMemcpy(benchmark::State& state) {
    const int window_w = static_cast<int>(state.range(0));
    const int window_h = static_cast<int>(state.range(1));
    const bool cold = state.range(2) == 1;
    const bool read = state.range(2) >= 2;
    const bool asleep = state.range(2) == 3;
    PictureLayout layout = ComputePictureLayout(window_w, window_h, PixelAspect::FourThree, false);
    PictureScaler scaler;
    PrepareScaler(scaler, layout);
    DisplayFrame frame = SampleFrame();
    const size_t pixels = static_cast<size_t>(window_w) * window_h;
    const size_t bytes = pixels * 4;
    const size_t count = cold ? std::max<size_t>(2, (256u << 20) / bytes) : 2;
    std::vector<std::vector<uint32_t>> windows(count, std::vector<uint32_t>(pixels, 1));
    std::vector<uint32_t> copy_source(pixels, 0x00102030u);
    const size_t offset = static_cast<size_t>(layout.dest.y) * window_w + layout.dest.x;
    std::unique_ptr<Reader> reader = read ? std::make_unique<Reader>(bytes) : nullptr;
    double picture_seconds = 0;
    double memcpy_seconds = 0;
    size_t turn = 0;
    for (auto _ : state) {
        // Hot: one window and one memcpy destination, each used again at once.
        uint32_t* window = windows[cold ? turn % count : 0].data();
        uint32_t* copy_dest = windows[cold ? (turn + count / 2) % count : 1].data();
        ++turn;
        auto t0 = std::chrono::steady_clock::now();
        DrawPicture(scaler, frame.pixels, frame.dac, WindowPixelFormat{}, window + offset,
                    window_w);
        benchmark::DoNotOptimize(window);
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy_dest, copy_source.data(), bytes);
        benchmark::DoNotOptimize(copy_dest);
        benchmark::ClobberMemory();
        auto t2 = std::chrono::steady_clock::now();
        if (reader != nullptr) {
            reader->Read(window);
            reader->Read(copy_dest);
        }
        if (asleep) std::this_thread::sleep_for(std::chrono::microseconds(14268));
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
    ->ArgNames({"w", "h", "cold"})
    ->ArgsProduct({{960}, {720}, {0, 1, 2}})
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->ArgsProduct({{1280}, {960}, {0, 1}})
    ->ArgsProduct({{1440}, {1080}, {0, 1, 2}})
    ->ArgsProduct({{1600}, {1200}, {0, 1}})
    ->ArgsProduct({{1920}, {1440}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// The writer asleep between frames: a fixed count, as each frame takes a refresh.
BENCHMARK(PicturePathAgainstMemcpy)
    ->ArgNames({"w", "h", "cold"})
    ->Args({960, 720, 3})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
