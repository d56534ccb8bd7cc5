// The host's audio output: the fill (the music where it plays, silence where it does not, a ramp
// at each cut), the stream mapped to the module through segments, and the heard sample from the
// stream's clock.
#include "music/output_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "machine/diag.h"
#include "machine/host_port.h"
#include "machine/retrace_clock.h"
#include "music/mix_ring.h"

namespace {

constexpr int64_t NsPerSecond = 1000000000;
// Without a server clock the output's clock comes from the callbacks of this long a window.
constexpr int64_t CallbackWindowNs = NsPerSecond / 2;
// Where the output stops or starts the music in the middle of a sound (a pause, a seek, a new
// device), this many frames lead from the last sample to silence or from silence to the next,
// so there is no click; the music's own samples are neither changed nor skipped.
constexpr int RampFrames = 256;
// Segments the heard position has left long ago are not needed.
constexpr size_t KeptSegments = 32;

// The output's flow, under EngineLock: the output's thread fills, the program starts, holds and
// stops the music.
struct OutputFlow {
    bool plays = false;    // the music plays on this output (not parked, not closed)
    bool held = false;     // a pause: the sound holds
    bool handing = false;  // the music is handed now
    int ramp_left = 0;     // the ramp under way: > 0 falling, < 0 rising
    int16_t ramp_from[2] = {0, 0};
    int16_t last_handed[2] = {0, 0};
};
OutputFlow Flow;

// From stream frame `stream` on, the music plays on from module sample `sample`, or holds there
// (silence and ramps). What is heard follows the stream through these.
struct StreamSegment {
    uint64_t stream = 0;
    uint64_t sample = 0;
    bool playing = false;
};
struct Callback {
    int64_t at_ns = 0;
    int64_t epoch_ns = 0;  // when the stream's frame 0 would have been asked for, at this pace
};

// The output as opened: written by the program's thread, under ClockLock.
AudioOutputInfo Info;

// The output's clock, under ClockLock: the output's thread counts what it hands over, the program
// reads it.
struct OutputClock {
    uint64_t stream_handed = 0;  // stream frames handed to the output, silence included
    std::vector<StreamSegment> segments{StreamSegment{}};
    std::array<Callback, 64> callbacks{};
    size_t callback_count = 0;
};
std::mutex ClockLock;
OutputClock Clock;

bool IsOpen = false;  // the program's thread
std::atomic<int64_t> LastCallbackNs{0};

int64_t NsOfFrames(uint64_t frames) {
    return static_cast<int64_t>(static_cast<__int128>(frames) * NsPerSecond / AudioRateHz);
}

uint64_t FramesIn(int64_t ns) {
    return ns <= 0 ? 0
                   : static_cast<uint64_t>(static_cast<__int128>(ns) * AudioRateHz / NsPerSecond);
}

// Under ClockLock: from stream frame `stream` the music plays on, or holds, at `sample`.
void AddSegmentLocked(uint64_t stream, uint64_t sample, bool playing) {
    std::vector<StreamSegment>& segments = Clock.segments;
    if (segments.size() >= KeptSegments) {
        segments.erase(segments.begin(), segments.end() - KeptSegments / 2);
    }
    if (!segments.empty() && segments.back().stream == stream) {
        segments.back() = {stream, sample, playing};
    } else {
        segments.push_back({stream, sample, playing});
    }
}

// One frame of a ramp: `from` scaled by `left` / (RampFrames + 1).
void RampFrame(int16_t* out, const int16_t* from, int left) {
    for (int c = 0; c < 2; ++c) out[c] = static_cast<int16_t>(from[c] * left / (RampFrames + 1));
}

// Under EngineLock: fills `stereo` with `frames` frames.
void FillLocked(int16_t* stereo, uint64_t frames) {
    bool want = Flow.plays && PlayingEngine() != nullptr && !Flow.held;
    uint64_t done = 0;
    while (done < frames) {
        int16_t* out = stereo + 2 * done;
        if (!want && Flow.ramp_left < 0) {
            // Stopped while rising: fall from where the rise had got to.
            RampFrame(Flow.ramp_from, Flow.ramp_from, RampFrames + 1 + Flow.ramp_left);
            Flow.ramp_left = RampFrames;
        }
        if (want && !Flow.handing) {
            if (Flow.ramp_left > 0) {
                // Started while falling: the fall ends first.
                RampFrame(out, Flow.ramp_from, Flow.ramp_left);
                --Flow.ramp_left;
                ++done;
                continue;
            }
            if (Flow.ramp_left == 0) {
                MixUpTo(NextHandSample() + 1);
                const int16_t* first = RingFrame(NextHandSample());
                if (first[0] != 0 || first[1] != 0) {
                    Flow.ramp_from[0] = first[0];
                    Flow.ramp_from[1] = first[1];
                    Flow.ramp_left = -RampFrames;  // negative: rising
                }
            }
            for (; Flow.ramp_left < 0 && done < frames; ++Flow.ramp_left, ++done) {
                RampFrame(stereo + 2 * done, Flow.ramp_from, RampFrames + 1 + Flow.ramp_left);
            }
            if (Flow.ramp_left < 0) return;  // the rise goes on in the next call
            std::lock_guard<std::mutex> clock(ClockLock);
            AddSegmentLocked(Clock.stream_handed + done, NextHandSample(), true);
            Flow.handing = true;
            continue;
        }
        if (!want && Flow.handing) {
            {
                std::lock_guard<std::mutex> clock(ClockLock);
                AddSegmentLocked(Clock.stream_handed + done, NextHandSample(), false);
            }
            Flow.handing = false;
            bool silent = Flow.last_handed[0] == 0 && Flow.last_handed[1] == 0;
            Flow.ramp_from[0] = Flow.last_handed[0];
            Flow.ramp_from[1] = Flow.last_handed[1];
            Flow.ramp_left = silent ? 0 : RampFrames;  // positive: falling
        }
        if (Flow.handing) {
            Hand(out, frames - done);
            Flow.last_handed[0] = stereo[2 * frames - 2];
            Flow.last_handed[1] = stereo[2 * frames - 1];
            return;
        }
        if (Flow.ramp_left > 0) {
            RampFrame(out, Flow.ramp_from, Flow.ramp_left);
            --Flow.ramp_left;
            ++done;
            continue;
        }
        Flow.ramp_left = 0;
        std::memset(out, 0, static_cast<size_t>(frames - done) * 2 * sizeof(int16_t));
        Flow.last_handed[0] = Flow.last_handed[1] = 0;
        return;
    }
}

// The output's thread.
void Fill(void*, int16_t* stereo, int frames) {
    int64_t now_ns = MonotonicNs();
    LastCallbackNs.store(now_ns);
    std::lock_guard<std::mutex> hold(EngineLock);
    FillLocked(stereo, static_cast<uint64_t>(frames));
    std::lock_guard<std::mutex> clock(ClockLock);
    Clock.callbacks[Clock.callback_count % Clock.callbacks.size()] = {
        now_ns, now_ns - NsOfFrames(Clock.stream_handed)};
    ++Clock.callback_count;
    Clock.stream_handed += static_cast<uint64_t>(frames);
}

// The stream frames heard at `now_ns`. With a server clock, the server says (its latency taken
// off); else the pace of the callbacks does: a buffer is asked for a latency before it is heard,
// never later, so the latest of the recent callbacks against the frames before it is the
// stream's start (bursts and late wake-ups move it less than the last callback alone would). It
// never runs past what was handed over: a stalled device holds the clock where the sound is.
uint64_t HeardStreamFrames(int64_t now_ns) {
    uint64_t server = 0;
    bool from_server = Info.server_clock && Host().audio_heard_frames(server);
    std::lock_guard<std::mutex> clock(ClockLock);
    if (from_server) return std::min(server, Clock.stream_handed);
    if (Info.unheard_frames != nullptr) {
        uint64_t unheard = Info.unheard_frames();
        return Clock.stream_handed > unheard ? Clock.stream_handed - unheard : 0;
    }
    if (Clock.callback_count == 0) return 0;
    const std::array<Callback, 64>& callbacks = Clock.callbacks;
    const Callback& last = callbacks[(Clock.callback_count - 1) % callbacks.size()];
    int64_t epoch = last.epoch_ns;
    size_t kept = std::min(Clock.callback_count, callbacks.size());
    for (size_t i = 0; i < kept; ++i) {
        const Callback& c = callbacks[i];
        if (c.at_ns >= last.at_ns - CallbackWindowNs) epoch = std::max(epoch, c.epoch_ns);
    }
    uint64_t latency = static_cast<uint64_t>(std::max(Info.latency_frames, 0));
    uint64_t reached = std::min(FramesIn(now_ns - epoch), Clock.stream_handed);
    return reached > latency ? reached - latency : 0;
}

uint64_t ModuleSampleOfStream(uint64_t stream) {
    std::lock_guard<std::mutex> clock(ClockLock);
    const std::vector<StreamSegment>& segments = Clock.segments;
    auto after = std::upper_bound(
        segments.begin(), segments.end(), stream,
        [](uint64_t frame, const StreamSegment& segment) { return frame < segment.stream; });
    if (after == segments.begin()) return segments.front().sample;
    const StreamSegment& in = *(after - 1);
    return in.playing ? in.sample + (stream - in.stream) : in.sample;
}

}  // namespace

bool OutputOpenAt(uint64_t sample, bool held, std::string* reason) {
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        std::lock_guard<std::mutex> clock(ClockLock);
        Flow = {};
        Flow.held = held;
        // The device calls back as soon as it opens, so the music is its beforehand.
        Flow.plays = true;
        const MixEngine* playing = PlayingEngine();
        SetNextHandSample(std::min(sample, playing != nullptr ? playing->emitted : sample));
        Clock = {};
        Clock.segments.assign(1, StreamSegment{0, NextHandSample(), false});
        Info = {};
    }
    LastCallbackNs.store(MonotonicNs());
    AudioOutputInfo info;
    if (!Host().audio_open(Fill, nullptr, info, reason)) {
        std::lock_guard<std::mutex> hold(EngineLock);
        Flow.plays = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> clock(ClockLock);
        Info = info;
    }
    IsOpen = true;
    DiagnosticLog("audio output: %s buffer=%d asked=%d latency=%d server_clock=%d",
                  info.back_end.c_str(), info.buffer_frames, info.asked_frames, info.latency_frames,
                  info.server_clock ? 1 : 0);
    return true;
}

void OutputClose() {
    if (IsOpen) Host().audio_close();
    IsOpen = false;
    std::lock_guard<std::mutex> hold(EngineLock);
    Flow.plays = false;
}

bool OutputIsOpen() {
    return IsOpen;
}

void OutputReset() {
    std::lock_guard<std::mutex> hold(EngineLock);
    std::lock_guard<std::mutex> clock(ClockLock);
    Flow = {};
    Clock = {};
    Info = {};
}

void OutputPlays(bool plays) {
    std::lock_guard<std::mutex> hold(EngineLock);
    Flow.plays = plays;
}

void OutputGoesOn(bool held) {
    std::lock_guard<std::mutex> hold(EngineLock);
    std::lock_guard<std::mutex> clock(ClockLock);
    Clock.segments.assign(1, StreamSegment{0, NextHandSample(), false});
    Flow.handing = false;
    Flow.held = held;
    Flow.plays = true;
}

void OutputHold(bool held) {
    std::lock_guard<std::mutex> hold(EngineLock);
    Flow.held = held;
}

void OutputHoldAllAt(uint64_t sample) {
    std::lock_guard<std::mutex> hold(EngineLock);
    std::lock_guard<std::mutex> clock(ClockLock);
    Clock.segments.assign(1, StreamSegment{0, sample, false});
}

uint64_t OutputHeardSample(int64_t now_ns) {
    return ModuleSampleOfStream(HeardStreamFrames(now_ns));
}

int64_t OutputRanOutNs(int64_t now_ns, bool stalled) {
    std::lock_guard<std::mutex> clock(ClockLock);
    if (stalled || Info.server_clock || Clock.callback_count == 0) return now_ns;
    const Callback& last = Clock.callbacks[(Clock.callback_count - 1) % Clock.callbacks.size()];
    return std::min(now_ns, last.epoch_ns + NsOfFrames(Clock.stream_handed));
}

int64_t OutputLastCallbackNs() {
    return LastCallbackNs.load();
}

DeviceOutput OutputFigures() {
    std::lock_guard<std::mutex> clock(ClockLock);
    return {Info.asked_frames, Info.buffer_frames, Info.latency_frames, Info.server_clock};
}
