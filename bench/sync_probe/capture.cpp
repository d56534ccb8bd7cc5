// Capture: the null sink's monitor through libpulse (each block timestamped by the read's
// moment less the latency the server reports for the record stream) and the X screen, read from
// Xvfb's framebuffer file (-fbdir), its watched pixels polled every half millisecond.
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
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

// The screen: an XWD image that Xvfb keeps in its framebuffer file. The watched pixels' brightness
// is written whenever any of them changes: a record is the poll's CLOCK_MONOTONIC nanoseconds
// (int64) and a uint16 per watched pixel.
void PollScreen(const std::string& fb_path, const Rect& rect, const std::vector<int>& watched,
                const std::string& out_path) {
    int fd = open(fb_path.c_str(), O_RDONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::fprintf(stderr, "sync_probe: cannot open %s\n", fb_path.c_str());
        Stop = true;
        return;
    }
    auto* map = static_cast<const uint8_t*>(
        mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0));
    uint32_t header = Big32(map);
    uint32_t bpp = Big32(map + 44), stride = Big32(map + 48), ncolors = Big32(map + 76);
    const uint8_t* pixels = map + header + ncolors * 12;
    std::vector<size_t> offsets;
    for (int p : watched) {
        offsets.push_back(static_cast<size_t>(ScreenY(rect, p / 320)) * stride +
                          static_cast<size_t>(ScreenX(rect, p % 320)) * (bpp / 8));
    }
    FILE* out = std::fopen(out_path.c_str(), "wb");
    std::vector<uint16_t> values(offsets.size()), last(offsets.size());
    bool first = true;
    while (!Stop) {
        for (size_t i = 0; i < offsets.size(); ++i) {
            const uint8_t* p = pixels + offsets[i];  // BGRX
            values[i] = static_cast<uint16_t>(Brightness(p[2], p[1], p[0]));
        }
        int64_t now = NowNs();
        if (first || values != last) {
            std::fwrite(&now, sizeof now, 1, out);
            std::fwrite(values.data(), sizeof(uint16_t), values.size(), out);
            last = values;
            first = false;
        }
        timespec pause{0, 500000};
        nanosleep(&pause, nullptr);
    }
    std::fclose(out);
    munmap(const_cast<uint8_t*>(map), static_cast<size_t>(info.st_size));
    close(fd);
}

// The monitor: a record stream whose interpolated timing says which of its samples plays at the
// sink now (libpulse takes the sink's own buffer off for a monitor). Each read logs the stream
// time, the moment and the bytes read so far.
pa_threaded_mainloop* Loop = nullptr;
pa_stream* Record = nullptr;
FILE* Raw = nullptr;
FILE* Times = nullptr;
uint64_t ReadBytes = 0;

void OnRead(pa_stream* stream, size_t, void*) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        ReadBytes += bytes;
        if (data != nullptr) {
            std::fwrite(data, 1, bytes, Raw);
        } else {
            std::vector<char> hole(bytes, 0);
            std::fwrite(hole.data(), 1, bytes, Raw);
        }
        pa_stream_drop(stream);
    }
    pa_usec_t usec = 0;
    if (pa_stream_get_time(stream, &usec) == 0) {
        std::fprintf(Times, "%llu %lld %llu\n", static_cast<unsigned long long>(usec),
                     static_cast<long long>(NowNs()), static_cast<unsigned long long>(ReadBytes));
    }
}

// The server's own reports, every 20 ms: at the report's moment (the server's clock, the same
// machine's), the monitor's sample at the write index was taken from the sink, which plays it
// its latency later. These, not libpulse's smoothed time, say when each sample played.
FILE* Reports = nullptr;
int64_t RealToMonotonicNs = 0;

void OnReport(pa_stream* stream, int success, void*) {
    const pa_timing_info* t = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (t == nullptr || t->write_index_corrupt) return;
    int64_t at_ns = static_cast<int64_t>(pa_timeval_load(&t->timestamp)) * 1000 - RealToMonotonicNs;
    std::fprintf(Reports, "%lld %lld %llu %llu\n", static_cast<long long>(at_ns),
                 static_cast<long long>(t->write_index),
                 static_cast<unsigned long long>(t->sink_usec),
                 static_cast<unsigned long long>(t->source_usec));
}

void OnReportTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void*) {
    if (Record != nullptr && pa_stream_get_state(Record) == PA_STREAM_READY) {
        pa_operation* op = pa_stream_update_timing_info(Record, OnReport, nullptr);
        if (op != nullptr) pa_operation_unref(op);
    }
    timeval next{};
    pa_gettimeofday(&next);
    pa_timeval_add(&next, 20000);
    api->time_restart(event, &next);
}

// The server's name, for the analysis: PipeWire's reports move once a graph cycle.
void OnServerInfo(pa_context*, const pa_server_info* server, void* path) {
    FILE* out = std::fopen(static_cast<std::string*>(path)->c_str(), "w");
    if (out == nullptr) return;
    std::fprintf(out, "%s\n", server != nullptr && server->server_name ? server->server_name : "");
    std::fclose(out);
}

void OnState(pa_context*, void*) {
    pa_threaded_mainloop_signal(Loop, 0);
}

}  // namespace

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int Capture(const std::string& source, const std::string& fb_path, const Rect& rect,
            const std::vector<int>& watched, const std::string& dir) {
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    Raw = std::fopen((dir + "/sink.raw").c_str(), "wb");
    Times = std::fopen((dir + "/sink.times").c_str(), "w");
    Reports = std::fopen((dir + "/sink.reports").c_str(), "w");
    {
        timespec real{}, mono{};
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_MONOTONIC, &mono);
        RealToMonotonicNs = (static_cast<int64_t>(real.tv_sec) - mono.tv_sec) * 1000000000 +
                            (real.tv_nsec - mono.tv_nsec);
    }
    Loop = pa_threaded_mainloop_new();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "k5syncprobe");
    pa_context_set_state_callback(context, OnState, nullptr);
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_lock(Loop);
    pa_threaded_mainloop_start(Loop);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            std::fprintf(stderr, "sync_probe: no server\n");
            return 1;
        }
        pa_threaded_mainloop_wait(Loop);
    }
    static std::string server_path = dir + "/server";
    pa_operation* asked = pa_context_get_server_info(context, OnServerInfo, &server_path);
    if (asked != nullptr) pa_operation_unref(asked);
    pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 2};
    Record = pa_stream_new(context, "monitor", &format, nullptr);
    pa_stream_set_read_callback(Record, OnRead, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // Reads of 40 ms: the probe's own stream does not make PipeWire's graph cycle shorter than
    // the program's (the timeline comes from the reports, not from the reads).
    attr.fragsize = 1764 * 4;
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(Record, source.c_str(), &attr, flags) < 0) {
        std::fprintf(stderr, "sync_probe: cannot record %s\n", source.c_str());
        return 1;
    }
    {
        timeval first{};
        pa_gettimeofday(&first);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
        api->time_new(api, &first, OnReportTick, nullptr);
    }
    pa_threaded_mainloop_unlock(Loop);
    std::thread screen(PollScreen, fb_path, rect, std::cref(watched), dir + "/screen.bin");
    // Ready: the caller starts the program once this file is there.
    std::fclose(std::fopen((dir + "/ready").c_str(), "w"));
    while (!Stop) {
        timespec pause{0, 20000000};
        nanosleep(&pause, nullptr);
    }
    screen.join();
    pa_threaded_mainloop_stop(Loop);
    std::fclose(Raw);
    std::fclose(Times);
    std::fclose(Reports);
    return 0;
}
