#include "music/device.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music/kit.h"
#include "machine/diag.h"
#include "machine/host_port.h"
#include "machine/timer.h"
#include "machine/transport.h"
#include "machine/transport_run.h"
#include "music/refresh_lock.h"
#include "music/row_log.h"

namespace {

// The host's word on the device (set before a run starts).
SoundOptions Sound;

constexpr int64_t NsPerSecond = 1000000000;
// No Sound wakes every 100 ms and keeps 200 ms rendered ahead of the steady clock, so the rows
// up to "now" are always in the log when the query asks. Each wake-up of a thread costs tens of
// microseconds on a virtual machine, so fewer and larger steps cost less.
constexpr int64_t NoSoundStepNs = 100000000;
constexpr uint64_t NoSoundAheadFrames = AudioRateHz / 5;
// A device that stops calling back is only stalled (a sink resuming, a busy server): the clock
// holds where the sound is. Past this long it counts as gone.
constexpr int64_t StallLimitNs = 3 * NsPerSecond;
// After a loss with no device to take over, the default device is tried again this often.
constexpr int64_t RetryIntervalNs = 3 * NsPerSecond;
// Without a server clock the output's clock comes from the callbacks of this long a window.
constexpr int64_t CallbackWindowNs = NsPerSecond / 2;
constexpr uint64_t VirtualChunkFrames = 4096;
// The mix, kept a while after it is handed over, so a new device goes on from the sample heard
// when the old one went away. Rendering never runs more than half of it ahead.
constexpr uint64_t RingFrames = 65536;
// Where the output stops or starts the music in the middle of a sound (a pause, a seek, a new
// device), this many frames lead from the last sample to silence or from silence to the next,
// so there is no click; the music's own samples are neither changed nor skipped.
constexpr int RampFrames = 256;

std::atomic<KitDevice> Device{KitDevice::None};
bool AudioOutputIsOpen = false;

// Whoever renders holds EngineLock: the device callback, the No Sound thread or the program
// itself (the virtual clock, and the mix ahead to what the query asks). The query reads the
// clock anchors under TimingLock. Lock order: EngineLock, then TimingLock, then AudibleLock.
// The audio output's own locks (libpulse's) come before all of them: the query never calls the
// output while it holds one of these.
std::mutex EngineLock;
MixEngine* Playing = nullptr;
std::vector<int16_t> Ring(2 * RingFrames);
uint64_t NextHand = 0;  // the module sample handed over next
// The output's own flow, under EngineLock: whether it hands the music now, the sound held (a
// pause), the ramp under way and the last frame it handed.
bool Handing = false;
bool SoundHeld = false;
int RampLeft = 0;
int16_t RampFrom[2] = {0, 0};
int16_t LastHanded[2] = {0, 0};

// The music clock's anchors, read by the query.
std::mutex TimingLock;
AudioOutputInfo Output;
int AskedFrames = 0;
uint64_t StreamHanded = 0;  // stream frames handed to the output, silence included
// The stream against the module: from stream frame `stream` on, the music plays on from module
// sample `sample`, or holds there (silence and ramps). The output starts, stops and resumes
// the music at frames of its own; what is heard follows the stream through these.
struct StreamSegment {
    uint64_t stream = 0;
    uint64_t sample = 0;
    bool playing = false;
};
std::vector<StreamSegment> Segments{StreamSegment{}};
struct Callback {
    int64_t at_ns = 0;
    int64_t epoch_ns = 0;  // when the stream's frame 0 would have been asked for, at this pace
};
std::array<Callback, 64> Callbacks;
size_t CallbackCount = 0;
uint64_t NoSoundBaseSample = 0;
int64_t NoSoundBaseNs = 0;
bool NoSoundHeld = false;  // a pause: the steady clock's sample stands at the base
uint64_t LastAudible = 0;
uint64_t LastShown = 0;
std::atomic<int64_t> LastCallbackNs{0};

// After a loss: when to try the default device again.
int64_t RetryAtNs = INT64_MAX;

// With the diagnostic log: each row start as it becomes audible, for measuring sync. The sink
// keeps the rows the mix reaches; the query writes those it finds heard, each at the moment it
// was heard by the clock it follows.
std::mutex AudibleLock;
bool LogRows = false;
RowSink KitSink = nullptr;
void* KitSinkUser = nullptr;
std::vector<RowMark> MixedRows;   // reached by the mix, not heard yet
uint64_t SeenIndex = UINT64_MAX;  // the row the last query reported

int64_t NsOfFrames(uint64_t frames) {
    return static_cast<int64_t>(static_cast<__int128>(frames) * NsPerSecond / AudioRateHz);
}

uint64_t FramesIn(int64_t ns) {
    return ns <= 0 ? 0
                   : static_cast<uint64_t>(static_cast<__int128>(ns) * AudioRateHz / NsPerSecond);
}

void DeviceRowSink(void*, const RowMark& mark) {
    KitSink(KitSinkUser, mark);
    std::lock_guard<std::mutex> hold(AudibleLock);
    MixedRows.push_back(mark);
}

// The program's thread: writes the rows heard by now (sample `audible`, heard at `now_ns`; the
// virtual clock gives each row its exact moment), then the row the query reports if it is new.
void LogHeardRows(int64_t now_ns, uint64_t audible, uint64_t shown, int64_t virtual_start) {
    std::vector<RowMark> due;
    {
        std::lock_guard<std::mutex> hold(AudibleLock);
        size_t kept = 0;
        for (const RowMark& mark : MixedRows) {
            if (mark.sample <= audible) {
                due.push_back(mark);
            } else {
                MixedRows[kept++] = mark;
            }
        }
        MixedRows.resize(kept);
    }
    for (const RowMark& mark : due) {
        int64_t at_ns = virtual_start >= 0
                            ? NsOfFrames(static_cast<uint64_t>(virtual_start) + mark.sample)
                            : now_ns - NsOfFrames(audible - mark.sample);
        DiagnosticLog("row audible position=%u row=%u at_ms=%.3f", mark.position, mark.row,
                      static_cast<double>(at_ns) / 1e6);
    }
    HeardRow heard;
    if (RowLogFind(shown, heard) && heard.index != SeenIndex) {
        SeenIndex = heard.index;
        DiagnosticLog("row seen position=%u row=%u", heard.mark.position, heard.mark.row);
    }
}

// --- The mix, under EngineLock.

// On the virtual clock a helper thread renders the module ahead of what is handed over, so the
// mix runs beside the scenes instead of between them (a seek's run, --offline, --record). While
// it runs it alone renders: it takes the engine outside the lock, a chunk at a time, into the
// ring beyond what it has published, and the program waits for what it needs. The samples are
// the same: the engine renders tick by tick, whoever asks and in whatever pieces.
constexpr uint64_t AheadChunkFrames = 4096;
std::condition_variable_any AheadWake;  // the helper sleeps here (with EngineLock)
std::condition_variable_any AheadDone;  // and the program waits here for samples
bool AheadRunning = false;              // under EngineLock, as the four below
bool AheadStop = false;
bool AheadWaiting = false;  // asleep until what it has ahead runs low
bool AheadBusy = false;     // rendering outside the lock
uint64_t AheadReady = 0;    // module samples rendered and published in the ring
std::thread& AheadThread = *new std::thread();

// Under EngineLock: the helper wakes when what it has ahead runs low (once per quarter of the
// ring, not per hand-over).
void NoteHandedForAhead() {
    if (AheadRunning && AheadWaiting && AheadReady < NextHand + RingFrames / 4) {
        AheadWaiting = false;
        AheadWake.notify_one();
    }
}

// Renders the module up to sample `end` into the ring (under EngineLock).
void MixUpTo(uint64_t end) {
    if (Playing == nullptr) return;
    end = std::min(end, NextHand + RingFrames / 2);
    if (AheadRunning) {
        if (AheadWaiting && AheadReady < end) {
            AheadWaiting = false;
            AheadWake.notify_one();
        }
        AheadDone.wait(EngineLock,
                       [end] { return !AheadRunning || Playing == nullptr || AheadReady >= end; });
        if (AheadRunning || Playing == nullptr) return;
    }
    while (Playing->emitted < end) {
        uint64_t at = Playing->emitted % RingFrames;
        uint64_t n = std::min(end - Playing->emitted, RingFrames - at);
        EngineRender(*Playing, Ring.data() + 2 * at, n);
    }
}

// Hands the next `frames` module samples over, from the ring.
void Hand(int16_t* stereo, uint64_t frames) {
    while (frames > 0) {
        uint64_t at = NextHand % RingFrames;
        uint64_t n = std::min({frames, RingFrames - at, RingFrames / 4});
        MixUpTo(NextHand + n);
        if (stereo != nullptr) {
            std::memcpy(stereo, Ring.data() + 2 * at, n * 2 * sizeof(int16_t));
            stereo += 2 * n;
        }
        NextHand += n;
        frames -= n;
    }
    NoteHandedForAhead();
}

// --- The host's audio output: the stream is the clock.

// Under TimingLock: from stream frame `stream` the music plays on, or holds, at `sample`.
void AddSegmentLocked(uint64_t stream, uint64_t sample, bool playing) {
    // Segments the heard position has left long ago are not needed.
    constexpr size_t Kept = 32;
    if (Segments.size() >= Kept) Segments.erase(Segments.begin(), Segments.end() - Kept / 2);
    if (!Segments.empty() && Segments.back().stream == stream) {
        Segments.back() = {stream, sample, playing};
    } else {
        Segments.push_back({stream, sample, playing});
    }
}

// Under TimingLock: every stream frame so far holds at `sample` (a new start of the music).
void HoldAllAtLocked(uint64_t sample) {
    Segments.assign(1, StreamSegment{0, sample, false});
}

// One frame of a ramp: `from` scaled by `left` / (RampFrames + 1).
void RampFrame(int16_t* out, const int16_t* from, int left) {
    for (int c = 0; c < 2; ++c) out[c] = static_cast<int16_t>(from[c] * left / (RampFrames + 1));
}

// Fills `stereo` with `frames` frames: the music where it plays, silence where it does not,
// and a ramp at each change between them where the sound is not already at zero.
void FillOutputLocked(int16_t* stereo, uint64_t frames) {
    bool want = Device.load() == KitDevice::AudioOutput && Playing != nullptr && !SoundHeld;
    uint64_t done = 0;
    while (done < frames) {
        int16_t* out = stereo + 2 * done;
        if (!want && RampLeft < 0) {
            // Stopped while rising: fall from where the rise had got to.
            RampFrame(RampFrom, RampFrom, RampFrames + 1 + RampLeft);
            RampLeft = RampFrames;
        }
        if (want && !Handing) {
            if (RampLeft > 0) {
                // Started while falling: the fall ends first.
                RampFrame(out, RampFrom, RampLeft);
                --RampLeft;
                ++done;
                continue;
            }
            if (RampLeft == 0) {
                MixUpTo(NextHand + 1);
                const int16_t* first = Ring.data() + 2 * (NextHand % RingFrames);
                if (first[0] != 0 || first[1] != 0) {
                    RampFrom[0] = first[0];
                    RampFrom[1] = first[1];
                    RampLeft = -RampFrames;  // negative: rising
                }
            }
            for (; RampLeft < 0 && done < frames; ++RampLeft, ++done) {
                RampFrame(stereo + 2 * done, RampFrom, RampFrames + 1 + RampLeft);
            }
            if (RampLeft < 0) return;  // the rise goes on in the next call
            std::lock_guard<std::mutex> timing(TimingLock);
            AddSegmentLocked(StreamHanded + done, NextHand, true);
            Handing = true;
            continue;
        }
        if (!want && Handing) {
            {
                std::lock_guard<std::mutex> timing(TimingLock);
                AddSegmentLocked(StreamHanded + done, NextHand, false);
            }
            Handing = false;
            bool silent = LastHanded[0] == 0 && LastHanded[1] == 0;
            RampFrom[0] = LastHanded[0];
            RampFrom[1] = LastHanded[1];
            RampLeft = silent ? 0 : RampFrames;  // positive: falling
        }
        if (Handing) {
            Hand(out, frames - done);
            LastHanded[0] = stereo[2 * frames - 2];
            LastHanded[1] = stereo[2 * frames - 1];
            return;
        }
        if (RampLeft > 0) {
            RampFrame(out, RampFrom, RampLeft);
            --RampLeft;
            ++done;
            continue;
        }
        RampLeft = 0;
        std::memset(out, 0, static_cast<size_t>(frames - done) * 2 * sizeof(int16_t));
        LastHanded[0] = LastHanded[1] = 0;
        return;
    }
}

void FillFromKit(void*, int16_t* stereo, int frames) {
    int64_t now_ns = MonotonicNs();
    LastCallbackNs.store(now_ns);
    std::lock_guard<std::mutex> hold(EngineLock);
    FillOutputLocked(stereo, static_cast<uint64_t>(frames));
    std::lock_guard<std::mutex> timing(TimingLock);
    Callbacks[CallbackCount % Callbacks.size()] = {now_ns, now_ns - NsOfFrames(StreamHanded)};
    ++CallbackCount;
    StreamHanded += static_cast<uint64_t>(frames);
}

// The stream frames heard at `now_ns`. With a server clock, the server says (its latency taken
// off); else the pace of the callbacks does: a buffer is asked for a latency before it is heard,
// never later, so the latest of the recent callbacks against the frames before it is the
// stream's start (bursts and late wake-ups move it less than the last callback alone would). It
// never runs past what was handed over: a stalled device holds the clock where the sound is.
uint64_t HeardStreamFrames(int64_t now_ns) {
    uint64_t server = 0;
    bool from_server = Output.server_clock && Host().audio_heard_frames(server);
    std::lock_guard<std::mutex> timing(TimingLock);
    if (from_server) return std::min(server, StreamHanded);
    if (Output.unheard_frames != nullptr) {
        uint64_t unheard = Output.unheard_frames();
        return StreamHanded > unheard ? StreamHanded - unheard : 0;
    }
    if (CallbackCount == 0) return 0;
    const Callback& last = Callbacks[(CallbackCount - 1) % Callbacks.size()];
    int64_t epoch = last.epoch_ns;
    size_t kept = std::min(CallbackCount, Callbacks.size());
    for (size_t i = 0; i < kept; ++i) {
        const Callback& c = Callbacks[i];
        if (c.at_ns >= last.at_ns - CallbackWindowNs) epoch = std::max(epoch, c.epoch_ns);
    }
    uint64_t latency = static_cast<uint64_t>(std::max(Output.latency_frames, 0));
    uint64_t reached = std::min(FramesIn(now_ns - epoch), StreamHanded);
    return reached > latency ? reached - latency : 0;
}

uint64_t ModuleSampleOfStream(uint64_t stream) {
    std::lock_guard<std::mutex> timing(TimingLock);
    auto after = std::upper_bound(
        Segments.begin(), Segments.end(), stream,
        [](uint64_t frame, const StreamSegment& segment) { return frame < segment.stream; });
    if (after == Segments.begin()) return Segments.front().sample;
    const StreamSegment& in = *(after - 1);
    return in.playing ? in.sample + (stream - in.stream) : in.sample;
}

void ResetStreamLocked() {
    StreamHanded = 0;
    CallbackCount = 0;
}

// Under EngineLock: the output's flow from silence, the music not begun.
void ResetFlowLocked() {
    Handing = false;
    SoundHeld = false;
    RampLeft = 0;
    LastHanded[0] = LastHanded[1] = 0;
}

// Opens the default output with the module going on from `sample`; false with `reason`.
bool OpenOutputAt(uint64_t sample, std::string* reason) {
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        std::lock_guard<std::mutex> timing(TimingLock);
        ResetStreamLocked();
        ResetFlowLocked();
        SoundHeld = Paused();
        NextHand = std::min(sample, Playing != nullptr ? Playing->emitted : sample);
        HoldAllAtLocked(NextHand);
        // The device calls back as soon as it opens, so the device is chosen beforehand.
        Device.store(KitDevice::AudioOutput);
    }
    LastCallbackNs.store(MonotonicNs());
    AudioOutputInfo info;
    if (!Host().audio_open(FillFromKit, nullptr, info, reason)) return false;
    std::lock_guard<std::mutex> timing(TimingLock);
    Output = info;
    AskedFrames = info.asked_frames;
    AudioOutputIsOpen = true;
    DiagnosticLog("audio output: %s buffer=%d asked=%d latency=%d server_clock=%d",
                  info.back_end.c_str(), info.buffer_frames, AskedFrames, info.latency_frames,
                  info.server_clock ? 1 : 0);
    return true;
}

// --- No Sound on the steady clock.

uint64_t NoSoundAudibleLocked(int64_t now_ns) {
    return NoSoundBaseSample + (NoSoundHeld ? 0 : FramesIn(now_ns - NoSoundBaseNs));
}

uint64_t NoSoundAudible(int64_t now_ns) {
    std::lock_guard<std::mutex> timing(TimingLock);
    return NoSoundAudibleLocked(now_ns);
}

void NoSoundRenderAhead() {
    std::lock_guard<std::mutex> hold(EngineLock);
    if (Device.load() != KitDevice::NoSound || Playing == nullptr) return;
    uint64_t audible = NoSoundAudible(MonotonicNs());
    // What is heard counts as handed over; the ring keeps it for a device that comes back.
    if (audible > NextHand) Hand(nullptr, audible - NextHand);
    MixUpTo(audible + NoSoundAheadFrames);
}

std::mutex ThreadLock;
std::condition_variable ThreadWake;
bool ThreadStop = false;
// Made once and never destroyed: a process that ends through exit() while it runs (a library's
// fatal error) must not meet a joinable thread among the static destructors.
std::thread& NoSoundThread = *new std::thread();

void NoSoundLoop() {
    pthread_setname_np(pthread_self(), "k5-nosound");
    std::unique_lock<std::mutex> hold(ThreadLock);
    int64_t next_ns = MonotonicNs();
    while (!ThreadStop) {
        next_ns += NoSoundStepNs;
        int64_t wait_ns = next_ns - MonotonicNs();
        if (wait_ns > 0)
            ThreadWake.wait_for(hold, std::chrono::nanoseconds(wait_ns));
        else
            next_ns = MonotonicNs();  // fell behind: render what is due and carry on from now
        if (ThreadStop) break;
        hold.unlock();
        NoSoundRenderAhead();
        hold.lock();
    }
}

void StartNoSoundThread() {
    if (NoSoundThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(ThreadLock);
        ThreadStop = false;
    }
    NoSoundThread = std::thread(NoSoundLoop);
}

void StopNoSoundThread() {
    if (!NoSoundThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(ThreadLock);
        ThreadStop = true;
    }
    ThreadWake.notify_all();
    NoSoundThread.join();
}

// No Sound timing from module sample `sample`, heard at `at_ns`.
void StartNoSoundAt(uint64_t sample, int64_t at_ns) {
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        std::lock_guard<std::mutex> timing(TimingLock);
        NoSoundBaseSample = sample;
        NoSoundBaseNs = at_ns;
        NoSoundHeld = Paused();
        Device.store(KitDevice::NoSound);
    }
    // The mix catches up at once, so this query already finds the row heard now.
    NoSoundRenderAhead();
    StartNoSoundThread();
}

// The output went away (reported gone, or silent past the stall limit). The music goes on from
// the sample heard when its sound ran out: on the default device if one opens, else with No
// Sound timing, trying the device again now and then. One line on stderr says which.
void ReplaceLostOutput(const std::string& why, int64_t now_ns, bool stalled) {
    // Where the sound ran out: the clock has held there since. A device reported gone stopped
    // then, so No Sound goes on from that moment; one that fell silent was waited for, so from now.
    uint64_t heard = ModuleSampleOfStream(HeardStreamFrames(now_ns));
    int64_t ran_out_ns = now_ns;
    {
        std::lock_guard<std::mutex> timing(TimingLock);
        heard = std::max(heard, LastAudible);
        if (!stalled && !Output.server_clock && CallbackCount > 0) {
            const Callback& last = Callbacks[(CallbackCount - 1) % Callbacks.size()];
            ran_out_ns = std::min(now_ns, last.epoch_ns + NsOfFrames(StreamHanded));
        }
    }
    Host().audio_close();
    AudioOutputIsOpen = false;
    std::string reason;
    if (OpenOutputAt(heard, &reason)) {
        std::fprintf(stderr, "kelvas5: audio output lost (%s); playing on the default device\n",
                     why.c_str());
        DiagnosticLog("audio output lost (%s); reopened at sample=%llu", why.c_str(),
                      static_cast<unsigned long long>(heard));
        return;
    }
    std::fprintf(stderr,
                 "kelvas5: audio output lost (%s); no audio output (%s); playing "
                 "without sound\n",
                 why.c_str(), reason.c_str());
    StartNoSoundAt(heard, ran_out_ns);
    RetryAtNs = now_ns + RetryIntervalNs;
    DiagnosticLog("audio output lost; No Sound timing from sample=%llu at=%.3f",
                  static_cast<unsigned long long>(heard), static_cast<double>(ran_out_ns) / 1e6);
}

// No Sound after a loss: the default device again, from the sample heard now.
void RetryOutput(int64_t now_ns) {
    if (now_ns < RetryAtNs) return;
    uint64_t heard = NoSoundAudible(now_ns);
    std::string reason;
    if (!OpenOutputAt(heard, &reason)) {
        RetryAtNs = MonotonicNs() + RetryIntervalNs;
        std::lock_guard<std::mutex> hold(EngineLock);
        Device.store(KitDevice::NoSound);
        return;
    }
    RetryAtNs = INT64_MAX;
    StopNoSoundThread();
    std::fprintf(stderr, "kelvas5: audio output back; playing with sound\n");
    DiagnosticLog("audio output back at sample=%llu", static_cast<unsigned long long>(heard));
}

// --- No Sound on the virtual clock: the mix is handed over exactly up to the clock.

void AheadLoop() {
    pthread_setname_np(pthread_self(), "k5-mix-ahead");
    std::unique_lock<std::mutex> hold(EngineLock);
    while (!AheadStop) {
        MixEngine* engine = Playing;
        if (engine == nullptr || AheadReady >= NextHand + RingFrames / 2) {
            AheadWaiting = true;
            AheadWake.wait(hold, [] { return AheadStop || !AheadWaiting; });
            continue;
        }
        uint64_t from = AheadReady;
        uint64_t at = from % RingFrames;
        uint64_t n =
            std::min({AheadChunkFrames, NextHand + RingFrames / 2 - from, RingFrames - at});
        AheadBusy = true;
        hold.unlock();
        EngineRender(*engine, Ring.data() + 2 * at, n);
        hold.lock();
        AheadBusy = false;
        AheadReady = from + n;
        AheadDone.notify_all();
    }
}

void StartAheadThread() {
    if (AheadThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        AheadStop = false;
        AheadWaiting = false;
        AheadBusy = false;
        AheadReady = Playing != nullptr ? Playing->emitted : 0;
        AheadRunning = true;
    }
    try {
        AheadThread = std::thread(AheadLoop);
    } catch (const std::system_error&) {
        // Without it the program renders the mix itself, as it always can.
        std::lock_guard<std::mutex> hold(EngineLock);
        AheadRunning = false;
    }
}

void StopAheadThread() {
    if (!AheadThread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        AheadStop = true;
    }
    AheadWake.notify_all();
    AheadThread.join();
    std::lock_guard<std::mutex> hold(EngineLock);
    AheadRunning = false;
    AheadDone.notify_all();
}

uint64_t VirtualDone = 0;  // clock sample up to which the mix is handed over
uint64_t EngineStartClock = 0;
int16_t VirtualChunk[2 * VirtualChunkFrames];

void VirtualCatchUp(uint64_t clock_sample) {
    std::lock_guard<std::mutex> hold(EngineLock);
    bool capture = Host().recording();
    // A run that starts at a later moment records from its first frame's sample on.
    uint64_t first = FirstRecordedSample();
    while (VirtualDone < clock_sample) {
        uint64_t n = std::min(clock_sample - VirtualDone, VirtualChunkFrames);
        bool recording = capture && VirtualDone >= first;
        if (capture && !recording && first - VirtualDone < n) n = first - VirtualDone;
        if (Playing != nullptr) {
            Hand(recording ? VirtualChunk : nullptr, n);
        } else if (recording) {
            std::memset(VirtualChunk, 0, sizeof(VirtualChunk));
        }
        if (recording) {
            Host().record_audio(VirtualChunk, n);
        }
        VirtualDone += n;
    }
}

void ClockAdvanced(uint64_t sample_now) {
    VirtualCatchUp(sample_now);
}

// A pause: the sound holds (the output ramps to silence, No Sound's clock stands) or resumes.
void HoldSound(bool hold) {
    {
        std::lock_guard<std::mutex> engine(EngineLock);
        SoundHeld = hold;
    }
    std::lock_guard<std::mutex> timing(TimingLock);
    int64_t now_ns = MonotonicNs();
    if (hold && !NoSoundHeld) NoSoundBaseSample = NoSoundAudibleLocked(now_ns);
    if (!hold && NoSoundHeld) NoSoundBaseNs = now_ns;
    NoSoundHeld = hold;
}

// A run that started at a later moment is there: the music goes on from the module's sample at
// the clock, on the output kept open through a seek, else on the default device or No Sound.
void WentReal(uint64_t clock_sample) {
    if (Device.load() != KitDevice::VirtualNoSound) return;
    StopAheadThread();
    VirtualCatchUp(clock_sample);
    SetClockAdvanceHook(nullptr);
    uint64_t sample = 0;
    {
        std::lock_guard<std::mutex> engine(EngineLock);
        sample = NextHand;
        if (AudioOutputIsOpen) {
            std::lock_guard<std::mutex> timing(TimingLock);
            HoldAllAtLocked(sample);
            Handing = false;
            SoundHeld = Paused();
            Device.store(KitDevice::AudioOutput);
        }
    }
    if (Device.load() == KitDevice::AudioOutput) return;
    if (!Sound.noSound) {
        std::string reason;
        if (OpenOutputAt(sample, &reason)) return;
        std::fprintf(stderr, "kelvas5: no audio output (%s); playing without sound\n",
                     reason.c_str());
    }
    StartNoSoundAt(sample, MonotonicNs());
}

// The module sample heard now, by the current device; notices a lost output.
uint64_t HeardNow(int64_t now_ns) {
    switch (Device.load()) {
        case KitDevice::VirtualNoSound: {
            VirtualCatchUp(VirtualClockSample());
            std::lock_guard<std::mutex> hold(EngineLock);
            return VirtualDone > EngineStartClock ? VirtualDone - EngineStartClock : 0;
        }
        case KitDevice::AudioOutput: {
            std::string why;
            if (Host().audio_lost(&why)) {
                ReplaceLostOutput(why, now_ns, false);
            } else if (now_ns - LastCallbackNs.load() > StallLimitNs) {
                ReplaceLostOutput("no sound for 3 s", now_ns, true);
            }
            if (Device.load() == KitDevice::NoSound) return NoSoundAudible(now_ns);
            return ModuleSampleOfStream(HeardStreamFrames(now_ns));
        }
        case KitDevice::NoSound:
            RetryOutput(now_ns);
            if (Device.load() == KitDevice::AudioOutput) {
                return ModuleSampleOfStream(HeardStreamFrames(now_ns));
            }
            return NoSoundAudible(now_ns);
        case KitDevice::None:
            break;
    }
    return 0;
}

}  // namespace

KitDevice DeviceOpen() {
    if (Device.load() != KitDevice::None) return Device.load();
    SetTransportListener({WentReal, HoldSound});
    {
        std::lock_guard<std::mutex> engine(EngineLock);
        std::lock_guard<std::mutex> timing(TimingLock);
        // An output kept open through a seek goes on with its stream, silent until the music
        // is there again.
        if (!AudioOutputIsOpen) {
            ResetStreamLocked();
            ResetFlowLocked();
            HoldAllAtLocked(0);
            Output = AudioOutputInfo{};
        }
        NextHand = 0;
        SoundHeld = false;
        NoSoundHeld = false;
        LastAudible = LastShown = 0;
    }
    RetryAtNs = INT64_MAX;
    if (CurrentClockKind() == ClockKind::Virtual) {
        // A recording's audio starts with the clock, so the silence before the music is in it.
        VirtualDone = Host().recording() ? 0 : VirtualClockSample();
        Device.store(KitDevice::VirtualNoSound);
        SetClockAdvanceHook(ClockAdvanced);
        StartAheadThread();
        return Device.load();
    }
    if (AudioOutputIsOpen) {
        std::lock_guard<std::mutex> engine(EngineLock);
        Device.store(KitDevice::AudioOutput);
        return KitDevice::AudioOutput;
    }
    if (!Sound.noSound) {
        std::string reason;
        if (OpenOutputAt(0, &reason)) return KitDevice::AudioOutput;
        std::fprintf(stderr, "kelvas5: no audio output (%s); playing without sound\n",
                     reason.c_str());
    }
    Device.store(KitDevice::NoSound);
    StartNoSoundThread();
    return KitDevice::NoSound;
}

void DeviceClose() {
    StopAheadThread();
    DeviceStopEngine();
    if (Device.load() == KitDevice::VirtualNoSound) {
        VirtualCatchUp(VirtualClockSample());
        SetClockAdvanceHook(nullptr);
    }
    SetTransportListener({});
    if (Restarting() && AudioOutputIsOpen) {
        // The program runs again for a seek: the output stays open and ramps to silence.
        std::lock_guard<std::mutex> engine(EngineLock);
        Device.store(KitDevice::None);
        return;
    }
    if (AudioOutputIsOpen) Host().audio_close();
    AudioOutputIsOpen = false;
    Device.store(KitDevice::None);
    StopNoSoundThread();
}

KitDevice CurrentDevice() {
    return Device.load();
}

DeviceOutput CurrentDeviceOutput() {
    std::lock_guard<std::mutex> timing(TimingLock);
    return {AskedFrames, Output.buffer_frames, Output.latency_frames, Output.server_clock};
}

void DeviceStartEngine(MixEngine* engine) {
    if (Device.load() == KitDevice::VirtualNoSound) VirtualCatchUp(VirtualClockSample());
    LogRows = DiagnosticsEnabled() && engine->rowSink != nullptr;
    if (LogRows && engine->rowSink != DeviceRowSink) {
        KitSink = engine->rowSink;
        KitSinkUser = engine->rowUser;
        engine->rowSink = DeviceRowSink;
    }
    if (LogRows) {
        std::lock_guard<std::mutex> rows(AudibleLock);
        MixedRows.clear();
        SeenIndex = UINT64_MAX;
    }
    // The first tick is played here, so row 0 is known before the device asks for samples.
    EngineRender(*engine, nullptr, 0);
    std::lock_guard<std::mutex> hold(EngineLock);
    std::lock_guard<std::mutex> timing(TimingLock);
    // Every frame so far holds at the module's start; the output begins the music at its next.
    HoldAllAtLocked(0);
    NextHand = 0;
    LastAudible = LastShown = 0;
    NoSoundBaseSample = 0;
    NoSoundBaseNs = MonotonicNs();
    EngineStartClock = VirtualDone;
    StartRefreshLock(LastWaitEndTicks());
    Playing = engine;
    if (AheadRunning) {
        AheadReady = engine->emitted;
        AheadWaiting = false;
        AheadWake.notify_one();
    }
}

void DeviceStopEngine() {
    if (Device.load() == KitDevice::VirtualNoSound) VirtualCatchUp(VirtualClockSample());
    std::unique_lock<std::mutex> hold(EngineLock);
    // The helper may hold the engine outside the lock: it gives it back first.
    AheadDone.wait(hold, [] { return !AheadBusy; });
    Playing = nullptr;
}

uint64_t DeviceAudibleSample() {
    uint64_t audible = HeardNow(MonotonicNs());
    std::lock_guard<std::mutex> timing(TimingLock);
    LastAudible = std::max(LastAudible, audible);
    return LastAudible;
}

uint64_t DeviceShownSample() {
    int64_t now_ns = MonotonicNs();
    uint64_t audible = HeardNow(now_ns);
    KitDevice device = Device.load();
    uint64_t shown = audible;
    int64_t virtual_start = -1;
    if (device == KitDevice::VirtualNoSound) {
        uint64_t at = VirtualShownSample();
        shown = at > EngineStartClock ? at - EngineStartClock : 0;
        virtual_start = static_cast<int64_t>(EngineStartClock);
    } else if (device != KitDevice::None) {
        shown = KeepRefreshesInStep(now_ns, audible, audible + FramesIn(ShownMiddleNs() - now_ns));
    }
    {
        // Every row up to the answer is known.
        std::lock_guard<std::mutex> hold(EngineLock);
        MixUpTo(shown + 1);
    }
    uint64_t heard = 0;
    {
        std::lock_guard<std::mutex> timing(TimingLock);
        LastAudible = std::max(LastAudible, audible);
        LastShown = std::max(LastShown, shown);
        heard = LastAudible;
        shown = LastShown;
    }
    if (LogRows) LogHeardRows(now_ns, heard, shown, virtual_start);
    return shown;
}

void SetSoundOptions(const SoundOptions& options) {
    Sound = options;
}
