// The libpulse back end: a playback stream on the default sink of the PulseAudio server (or of
// PipeWire's pipewire-pulse). The server asks for bytes in its write callback and the fill writes
// exactly that many; the stream's interpolated timing (pa_stream_get_time, fed with a timing
// report every 50 ms) is the position of the sample heard now, the latency of the server and the
// sink already taken off, rather than the moments of the callbacks.
//
// pipewire-pulse counts a graph cycle's worth of frames as read as soon as its stream has taken
// them for the cycle, while the sink takes them only in the next cycle, and its reported latency
// leaves that cycle out: its stream time runs one cycle (the quantum, 5 to 43 ms) ahead of the
// sink. Its read index moves by one quantum a cycle, so a short burst of timing reports now and
// then measures the quantum, and the heard position takes it off.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <vector>

#include "hosts/desktop/app_identity.h"
#include "hosts/desktop/audio_backend.h"
#include "hosts/desktop/volume.h"
#include "machine/diag.h"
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
// Under the main loop's lock: the server is PipeWire's, and the frames of its graph cycle.
bool OnPipeWire = false;
std::atomic<uint64_t> CycleFrames{0};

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

// The quantum: the smallest step of the read index between timing reports a millisecond apart,
// over a burst of BurstReports once a second (the quantum changes as other streams come and go).
constexpr int BurstReports = 48;
constexpr int64_t BurstEveryNs = 1000000000;
pa_time_event* BurstTimer = nullptr;
int BurstLeft = 0;
int64_t BurstStartNs = 0;
int64_t LastReadIndex = -1;
uint64_t BurstSmallest = 0;

void OnBurstReport(pa_stream* stream, int success, void*) {
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing == nullptr) return;
    int64_t read = timing->read_index;
    if (LastReadIndex >= 0 && read > LastReadIndex) {
        auto step = static_cast<uint64_t>(read - LastReadIndex) / 4;
        if (BurstSmallest == 0 || step < BurstSmallest) BurstSmallest = step;
    }
    LastReadIndex = read;
}

void ScheduleBurst(pa_mainloop_api* api, int64_t after_us) {
    timeval next{};
    pa_gettimeofday(&next);
    pa_timeval_add(&next, static_cast<pa_usec_t>(after_us));
    api->time_restart(BurstTimer, &next);
}

void OnBurstTick(pa_mainloop_api* api, pa_time_event*, const struct timeval*, void*) {
    if (Stream == nullptr || pa_stream_get_state(Stream) != PA_STREAM_READY) return;
    if (BurstLeft == 0) {
        BurstLeft = BurstReports;
        BurstSmallest = 0;
        LastReadIndex = -1;
        BurstStartNs = MonotonicNs();
    }
    pa_operation* op = pa_stream_update_timing_info(Stream, OnBurstReport, nullptr);
    if (op != nullptr) pa_operation_unref(op);
    if (--BurstLeft > 0) {
        ScheduleBurst(api, 1000);
        return;
    }
    // A burst without a step (a quantum longer than the burst) keeps the last measure.
    if (BurstSmallest > 0 && CycleFrames.exchange(BurstSmallest) != BurstSmallest) {
        DiagnosticLog("pulse graph cycle frames=%llu",
                      static_cast<unsigned long long>(BurstSmallest));
    }
    ScheduleBurst(api, (BurstEveryNs - (MonotonicNs() - BurstStartNs)) / 1000);
}

void OnServerInfo(pa_context*, const pa_server_info* server, void*) {
    OnPipeWire = server != nullptr && server->server_name != nullptr &&
                 std::strstr(server->server_name, "PipeWire") != nullptr;
    if (server != nullptr && server->server_name != nullptr) {
        DiagnosticLog("pulse server: %s %s", server->server_name,
                      server->server_version != nullptr ? server->server_version : "");
    }
    pa_threaded_mainloop_signal(Loop, 0);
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
    if (BurstTimer != nullptr) {
        pa_threaded_mainloop_get_api(Loop)->time_free(BurstTimer);
        BurstTimer = nullptr;
    }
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
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, AudioStreamName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, AudioIconName);
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, PulseMediaRole);
    Context = pa_context_new_with_proplist(api, AudioStreamName, props);
    pa_proplist_free(props);
    if (Context == nullptr) {
        // libpulse gives no reason; it fails so where memory runs out.
        *reason = "PulseAudio: cannot make a context (out of memory?)";
        TearDown();
        return false;
    }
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
    OnPipeWire = false;
    CycleFrames = 0;
    pa_operation* asked = ok ? pa_context_get_server_info(Context, OnServerInfo, nullptr) : nullptr;
    if (asked != nullptr) {
        ok = WaitFor([asked] { return pa_operation_get_state(asked) != PA_OPERATION_RUNNING; });
        pa_operation_unref(asked);
    }
    if (ok) {
        pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(AudioRateHz), 2};
        Stream = pa_stream_new(Context, AudioStreamName, &format, nullptr);
        ok = Stream != nullptr;
    }
    if (ok) {
        pa_stream_set_state_callback(Stream, OnStreamState, nullptr);
        pa_stream_set_write_callback(Stream, OnWrite, nullptr);
        // Two buffers queued, about 46 ms from the fill to the sink, asked for in halves: on
        // PipeWire the request sets the graph's cycle (10.7 ms rather than 21.3), and its timing
        // reports say where the sound is only to within about a cycle.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(2 * buffer_frames * 4);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(buffer_frames / 2 * 4);
        attr.fragsize = static_cast<uint32_t>(-1);
        auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
        ok = pa_stream_connect_playback(Stream, nullptr, &attr, flags, nullptr, nullptr) == 0 &&
             WaitFor([] { return pa_stream_get_state(Stream) == PA_STREAM_READY; });
    }
    if (ok) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(Stream);
        info.rate_hz = AudioRateHz;
        info.buffer_frames =
            granted != nullptr ? static_cast<int>(granted->minreq / 4) : buffer_frames;
        info.latency_frames =
            granted != nullptr ? static_cast<int>(granted->tlength / 4) : 2 * buffer_frames;
        info.server_clock = true;
        info.back_end = "pulse";
        if (OnPipeWire) {
            BurstLeft = 0;
            BurstTimer = api->time_new(api, &first, OnBurstTick, nullptr);
            ScheduleBurst(api, 0);
        }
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

// What the latest timing report says is heard now, in microseconds: the frames the server had
// read less those still in the sink, moved on by the report's age while it plays. Negative while
// the sink has not reached the stream yet.
int64_t ReportedHeardUs() {
    const pa_timing_info* timing = pa_stream_get_timing_info(Stream);
    // The report's moment is on the server's clock: only a server on this machine shares ours.
    if (timing == nullptr || timing->read_index_corrupt || !timing->synchronized_clocks) {
        return std::numeric_limits<int64_t>::max();
    }
    int64_t read = std::max<int64_t>(timing->read_index, 0);
    int64_t us = static_cast<int64_t>(pa_bytes_to_usec(static_cast<uint64_t>(read),
                                                       pa_stream_get_sample_spec(Stream))) -
                 static_cast<int64_t>(timing->sink_usec);
    if (timing->playing) us += static_cast<int64_t>(pa_timeval_age(&timing->timestamp));
    return us;
}

// libpulse's interpolation, on PulseAudio, runs on from the first report that says the stream
// plays, even while the sink still plays what it had taken before (a sink resuming, an idle null
// sink's block of up to 2 s): libpulse cannot count below 0, so it would run that far ahead of
// the sound until the sound catches up. Beyond this margin the report's own position wins.
constexpr int64_t AheadOfReportUs = 5000;

// The position heard now: libpulse interpolates between the server's timing reports.
bool PulseHeardFrames(uint64_t& frames) {
    if (Stream == nullptr || Failed.load()) return false;
    pa_threaded_mainloop_lock(Loop);
    pa_usec_t usec = 0;
    bool ok = pa_stream_get_time(Stream, &usec) == 0;
    if (ok && !OnPipeWire) {
        int64_t reported = ReportedHeardUs();
        if (reported < static_cast<int64_t>(usec) - AheadOfReportUs) {
            usec = static_cast<pa_usec_t>(std::max<int64_t>(reported, 0));
        }
    }
    pa_threaded_mainloop_unlock(Loop);
    if (!ok) return false;
    frames = static_cast<uint64_t>(static_cast<unsigned __int128>(usec) * AudioRateHz / 1000000);
    uint64_t cycle = CycleFrames.load();
    frames = frames > cycle ? frames - cycle : 0;
    return true;
}
