// The libpulse back end: a playback stream on the default sink of the PulseAudio server (or of
// PipeWire's pipewire-pulse). The server asks for bytes in its write callback and the fill writes
// exactly that many; the stream's interpolated timing (pa_stream_get_time, fed with a timing
// report every 50 ms) is the position of the sample heard now, the latency of the server and the
// sink already taken off, rather than the moments of the callbacks.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "hosts/desktop/audio_backend.h"
#include "hosts/desktop/volume.h"
#include "machine/timer.h"

namespace {

constexpr int64_t ConnectTimeoutNs = 3000000000;

pa_threaded_mainloop* Loop = nullptr;
pa_context* Context = nullptr;
pa_stream* Stream = nullptr;
AudioFill Fill = nullptr;
void* FillUser = nullptr;
std::atomic<bool> Failed{false};
std::string FailReason;  // under the main loop's lock
std::vector<int16_t> Scratch;

void OnContextState(pa_context* context, void*) {
    pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        if (!Failed.exchange(true)) FailReason = pa_strerror(pa_context_errno(context));
    }
    pa_threaded_mainloop_signal(Loop, 0);
}

void OnStreamState(pa_stream* stream, void*) {
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        if (!Failed.exchange(true)) {
            FailReason = pa_strerror(pa_context_errno(pa_stream_get_context(stream)));
        }
    }
    pa_threaded_mainloop_signal(Loop, 0);
}

// Timing reports every 50 ms at least, so the heard position is extrapolated over little.
int64_t LastTimingRequestNs = 0;

void RequestTiming(pa_stream* stream) {
    int64_t now = MonotonicNs();
    if (now - LastTimingRequestNs < 50000000) return;
    LastTimingRequestNs = now;
    pa_operation* op = pa_stream_update_timing_info(stream, nullptr, nullptr);
    if (op != nullptr) pa_operation_unref(op);
}

void OnWrite(pa_stream* stream, size_t bytes, void*) {
    RequestTiming(stream);
    while (bytes >= 4) {
        void* data = nullptr;
        size_t n = bytes;
        if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr || n < 4) {
            // The server gives no buffer: write from our own.
            n = bytes;
            Scratch.resize(n / 2 + 2);
            data = Scratch.data();
        }
        n -= n % 4;
        if (InjectedLossDue()) {
            std::memset(data, 0, n);
        } else {
            Fill(FillUser, static_cast<int16_t*>(data), static_cast<int>(n / 4));
            ApplyHostVolume(static_cast<int16_t*>(data), static_cast<int>(n / 4));
        }
        if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        bytes -= n;
    }
}

// Waits, holding the lock, until `ready` or a failure or the timeout.
template <typename Ready>
bool WaitFor(Ready ready) {
    int64_t deadline = MonotonicNs() + ConnectTimeoutNs;
    while (!ready()) {
        if (Failed.load() || MonotonicNs() > deadline) return false;
        pa_threaded_mainloop_wait(Loop);
    }
    return true;
}

void TearDown() {
    if (Loop != nullptr) pa_threaded_mainloop_stop(Loop);
    if (Stream != nullptr) {
        pa_stream_set_write_callback(Stream, nullptr, nullptr);
        pa_stream_set_state_callback(Stream, nullptr, nullptr);
        pa_stream_disconnect(Stream);
        pa_stream_unref(Stream);
    }
    if (Context != nullptr) {
        pa_context_set_state_callback(Context, nullptr, nullptr);
        pa_context_disconnect(Context);
        pa_context_unref(Context);
    }
    if (Loop != nullptr) pa_threaded_mainloop_free(Loop);
    Stream = nullptr;
    Context = nullptr;
    Loop = nullptr;
}

// A timer wakes the waits so a server that never answers still ends them by the deadline.
void OnTick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void*) {
    pa_threaded_mainloop_signal(Loop, 0);
    api->time_restart(event, nullptr);
    timeval next{};
    pa_gettimeofday(&next);
    pa_timeval_add(&next, 100000);
    api->time_restart(event, &next);
}

}  // namespace

bool PulseOpen(AudioFill fill, void* user, int buffer_frames, AudioOutputInfo& info,
               std::string* reason) {
    Fill = fill;
    FillUser = user;
    Failed = false;
    FailReason.clear();
    Loop = pa_threaded_mainloop_new();
    if (Loop == nullptr) {
        *reason = "cannot start libpulse";
        return false;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(Loop);
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "kelvas5");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
    Context = pa_context_new_with_proplist(api, "kelvas5", props);
    pa_proplist_free(props);
    pa_context_set_state_callback(Context, OnContextState, nullptr);
    // Never start a server of our own: no server here means SDL's drivers are tried.
    if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *reason = std::string("PulseAudio: ") + pa_strerror(pa_context_errno(Context));
        TearDown();
        return false;
    }
    pa_threaded_mainloop_lock(Loop);
    timeval first{};
    pa_gettimeofday(&first);
    pa_timeval_add(&first, 100000);
    pa_time_event* tick = api->time_new(api, &first, OnTick, nullptr);
    if (pa_threaded_mainloop_start(Loop) < 0) {
        pa_threaded_mainloop_unlock(Loop);
        *reason = "cannot start libpulse";
        TearDown();
        return false;
    }
    bool ok = WaitFor([] { return pa_context_get_state(Context) == PA_CONTEXT_READY; });
    if (ok) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(AudioRateHz), 2};
        Stream = pa_stream_new(Context, "kelvas5", &spec, nullptr);
        ok = Stream != nullptr;
    }
    if (ok) {
        pa_stream_set_state_callback(Stream, OnStreamState, nullptr);
        pa_stream_set_write_callback(Stream, OnWrite, nullptr);
        // Two buffers queued, requests of one: about 46 ms from the fill to the sink.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(2 * buffer_frames * 4);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(buffer_frames * 4);
        attr.fragsize = static_cast<uint32_t>(-1);
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING |
                                                    PA_STREAM_AUTO_TIMING_UPDATE |
                                                    PA_STREAM_ADJUST_LATENCY);
        ok = pa_stream_connect_playback(Stream, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
             WaitFor([] { return pa_stream_get_state(Stream) == PA_STREAM_READY; });
    }
    if (ok) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(Stream);
        info.rate_hz = AudioRateHz;
        info.buffer_frames = granted != nullptr ? static_cast<int>(granted->minreq / 4)
                                                : buffer_frames;
        info.latency_frames =
            granted != nullptr ? static_cast<int>(granted->tlength / 4) : 2 * buffer_frames;
        info.server_clock = true;
        info.back_end = "pulse";
    } else {
        *reason = std::string("PulseAudio: ") +
                  (FailReason.empty() ? pa_strerror(pa_context_errno(Context)) : FailReason);
    }
    api->time_free(tick);
    pa_threaded_mainloop_unlock(Loop);
    if (!ok) TearDown();
    return ok;
}

void PulseClose() {
    TearDown();
}

bool PulseLost(std::string* reason) {
    if (!Failed.load()) return false;
    pa_threaded_mainloop_lock(Loop);
    *reason = FailReason;
    pa_threaded_mainloop_unlock(Loop);
    return true;
}

// The position heard now: libpulse interpolates between the server's timing reports.
bool PulseHeardFrames(uint64_t& frames) {
    if (Stream == nullptr || Failed.load()) return false;
    pa_threaded_mainloop_lock(Loop);
    pa_usec_t usec = 0;
    bool ok = pa_stream_get_time(Stream, &usec) == 0;
    pa_threaded_mainloop_unlock(Loop);
    if (!ok) return false;
    frames = static_cast<uint64_t>(static_cast<unsigned __int128>(usec) * AudioRateHz / 1000000);
    return true;
}

int PulseLatencyFrames() {
    if (Stream == nullptr || Failed.load()) return -1;
    pa_threaded_mainloop_lock(Loop);
    pa_usec_t usec = 0;
    int negative = 0;
    bool ok = pa_stream_get_latency(Stream, &usec, &negative) == 0;
    pa_threaded_mainloop_unlock(Loop);
    if (!ok) return -1;
    return negative ? 0 : static_cast<int>(usec * AudioRateHz / 1000000);
}
