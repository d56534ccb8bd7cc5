// Capture: the null sink's monitor through libpulse (each block timestamped by the read's
// moment less the latency the server reports for the record stream) and the X screen, read from
// Xvfb's framebuffer file (-fbdir), polled every half millisecond for its mean brightness.
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sync_probe/probe.h"

namespace {

std::atomic<bool> Stop{false};

void OnSignal(int) {
    Stop = true;
}

uint32_t Big32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The screen: an XWD image that Xvfb keeps in its framebuffer file.
void PollScreen(const std::string& fb_path, const std::string& out_path) {
    int fd = open(fb_path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::fprintf(stderr, "sync_probe: cannot open %s\n", fb_path.c_str());
        Stop = true;
        return;
    }
    auto* map = static_cast<const uint8_t*>(
        mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0));
    uint32_t header = Big32(map), width = Big32(map + 16), height = Big32(map + 20);
    uint32_t bpp = Big32(map + 44), stride = Big32(map + 48), ncolors = Big32(map + 76);
    const uint8_t* pixels = map + header + ncolors * 12;
    FILE* out = std::fopen(out_path.c_str(), "w");
    double last = -1;
    while (!Stop) {
        uint64_t sum = 0;
        uint32_t count = 0;
        for (uint32_t y = 0; y < height; y += 8) {
            const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
            for (uint32_t x = 0; x < width; x += 8) {
                const uint8_t* p = row + x * (bpp / 8);
                sum += 2u * p[2] + 5u * p[1] + p[0];  // about the luma, little-endian BGRX
                ++count;
            }
        }
        double mean = static_cast<double>(sum) / count;
        int64_t now = NowNs();
        if (mean != last) {
            std::fprintf(out, "%lld %.4f\n", static_cast<long long>(now), mean);
            last = mean;
        }
        timespec pause{0, 500000};
        nanosleep(&pause, nullptr);
    }
    std::fclose(out);
    munmap(const_cast<uint8_t*>(map), static_cast<size_t>(info.st_size));
    close(fd);
}

}  // namespace

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int Capture(const std::string& source, const std::string& fb_path, const std::string& dir) {
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 441 * 4;  // 10 ms
    int error = 0;
    pa_simple* rec = pa_simple_new(nullptr, "k5syncprobe", PA_STREAM_RECORD, source.c_str(),
                                   "monitor", &spec, nullptr, &attr, &error);
    if (rec == nullptr) {
        std::fprintf(stderr, "sync_probe: cannot record %s: %s\n", source.c_str(),
                     pa_strerror(error));
        return 1;
    }
    std::thread screen(PollScreen, fb_path, dir + "/screen.txt");
    FILE* raw = std::fopen((dir + "/sink.raw").c_str(), "wb");
    FILE* times = std::fopen((dir + "/sink.times").c_str(), "w");
    std::vector<int16_t> block(441 * 2);
    uint64_t frames = 0;
    // Ready: the caller starts the program once this file is there.
    std::fclose(std::fopen((dir + "/ready").c_str(), "w"));
    while (!Stop) {
        if (pa_simple_read(rec, block.data(), block.size() * 2, &error) < 0) break;
        int64_t now = NowNs();
        pa_usec_t latency = pa_simple_get_latency(rec, &error);
        std::fwrite(block.data(), 2, block.size(), raw);
        frames += 441;
        // The last frame read reached the monitor `latency` before now.
        std::fprintf(times, "%llu %lld\n", static_cast<unsigned long long>(frames),
                     static_cast<long long>(now - static_cast<int64_t>(latency) * 1000));
    }
    Stop = true;
    screen.join();
    std::fclose(raw);
    std::fclose(times);
    pa_simple_free(rec);
    return 0;
}
