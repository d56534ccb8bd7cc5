#include "music/device.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "music/row_log.h"
#include "platform/audio.h"
#include "platform/capture.h"
#include "platform/diag.h"
#include "platform/host.h"
#include "platform/timer.h"

namespace {
constexpr int64_t NsPerSecond = 1000000000;
// No Sound wakes every 20 ms and keeps 40 ms rendered ahead of the steady clock, so the rows up
// to "now" are always in the log when the query asks.
constexpr int64_t NoSoundStepNs = 20000000;
constexpr uint64_t NoSoundAheadFrames = AudioRateHz / 25;
// A device whose callback has not come for this long is taken as gone.
constexpr int64_t CallbackSilenceLimitNs = NsPerSecond;
constexpr uint64_t VirtualChunkFrames = 4096;

std::atomic<KitDevice> Device{KitDevice::None};
bool AudioOutputIsOpen = false;

// Whoever renders holds EngineLock: the device callback, the No Sound thread or, on the virtual
// clock, the program itself. The query never takes it.
std::mutex EngineLock;
MixEngine* Playing = nullptr;

// The music clock's anchors, read by the query.
std::mutex TimingLock;
AudioOutputInfo Output;
uint64_t HandedFrames = 0;    // module samples handed to the device
int64_t LastFillNs = 0;       // when the device last asked for a buffer with the module on
uint64_t LastFillFrames = 0;  // and how many frames that buffer had
uint64_t NoSoundBaseSample = 0;
int64_t NoSoundBaseNs = 0;
uint64_t LastAudible = 0;
std::atomic<int64_t> LastCallbackNs{0};

// With the diagnostic log: each row start as it becomes audible, for measuring sync. The sink
// keeps the rows the mix reaches; the flow that mixes gives each the steady-clock moment it is
// heard (for the host's output: when its buffer was asked for, plus its place in the buffer and
// the device's latency), and the query writes those whose moment has come.
struct AudibleRow {
    int64_t at_ns = 0;
    uint64_t sample = 0;
    uint16_t position = 0;
    uint16_t row = 0;
};
std::mutex AudibleLock;  // after EngineLock and TimingLock
bool LogRows = false;
RowSink KitSink = nullptr;
void* KitSinkUser = nullptr;
std::vector<RowMark> MixedRows;       // reached by the mix, moment not known yet
std::vector<AudibleRow> AudibleRows;  // moment known, not written yet
uint64_t SeenIndex = UINT64_MAX;      // the row the last query reported

int64_t NsOfFrames(uint64_t frames) {
    return static_cast<int64_t>(static_cast<__int128>(frames) * NsPerSecond / AudioRateHz);
}

void DeviceRowSink(void*, const RowMark& mark) {
    KitSink(KitSinkUser, mark);
    std::lock_guard<std::mutex> hold(AudibleLock);
    MixedRows.push_back(mark);
}

// Gives the rows mixed before `end_sample` their moment: `start_ns` is when `start_sample` is
// heard, and the rest follow at the sample rate.
void TimeMixedRows(uint64_t start_sample, int64_t start_ns, uint64_t end_sample) {
    std::lock_guard<std::mutex> hold(AudibleLock);
    size_t kept = 0;
    for (const RowMark& mark : MixedRows) {
        if (mark.sample >= end_sample) {
            MixedRows[kept++] = mark;
            continue;
        }
        int64_t offset_ns = mark.sample >= start_sample ? NsOfFrames(mark.sample - start_sample)
                                                        : -NsOfFrames(start_sample - mark.sample);
        AudibleRows.push_back({start_ns + offset_ns, mark.sample, mark.position, mark.row});
    }
    MixedRows.resize(kept);
}

// The program's thread: writes the rows heard by `now_ns` (or by `audible`), then the row the
// query reports if it is new.
void LogHeardRows(int64_t now_ns, uint64_t audible) {
    std::vector<AudibleRow> due;
    {
        std::lock_guard<std::mutex> hold(AudibleLock);
        size_t kept = 0;
        for (const AudibleRow& row : AudibleRows) {
            if (row.at_ns <= now_ns || row.sample <= audible) {
                due.push_back(row);
            } else {
                AudibleRows[kept++] = row;
            }
        }
        AudibleRows.resize(kept);
    }
    for (const AudibleRow& row : due) {
        DiagnosticLog("row audible position=%u row=%u at_ms=%.3f", row.position, row.row,
                      static_cast<double>(row.at_ns) / 1e6);
    }
    HeardRow heard;
    if (RowLogFind(audible, heard) && heard.index != SeenIndex) {
        SeenIndex = heard.index;
        DiagnosticLog("row seen position=%u row=%u", heard.mark.position, heard.mark.row);
    }
}

// The virtual clock's device.
uint64_t VirtualDone = 0;  // clock sample up to which the mix is made
uint64_t EngineStartClock = 0;
int16_t VirtualChunk[2 * VirtualChunkFrames];

std::mutex ThreadLock;
std::condition_variable ThreadWake;
bool ThreadStop = false;
// Made once and never destroyed: a process that ends through exit() while it runs (a library's
// fatal error) must not meet a joinable thread among the static destructors.
std::thread& NoSoundThread = *new std::thread();

uint64_t FramesIn(int64_t ns) {
    return ns <= 0 ? 0
                   : static_cast<uint64_t>(static_cast<__int128>(ns) * AudioRateHz / NsPerSecond);
}

// --- The host's audio output: the stream is the clock.

void FillFromKit(void*, int16_t* stereo, int frames) {
    int64_t now_ns = MonotonicNs();
    LastCallbackNs.store(now_ns);
    std::lock_guard<std::mutex> hold(EngineLock);
    if (Device.load() != KitDevice::AudioOutput || Playing == nullptr) {
        std::memset(stereo, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
        return;
    }
    EngineRender(*Playing, stereo, static_cast<uint64_t>(frames));
    std::lock_guard<std::mutex> timing(TimingLock);
    HandedFrames = Playing->emitted;
    LastFillNs = now_ns;
    LastFillFrames = static_cast<uint64_t>(frames);
    if (LogRows) {
        TimeMixedRows(
            HandedFrames - LastFillFrames,
            now_ns + NsOfFrames(static_cast<uint64_t>(std::max(Output.latency_frames, 0))),
            HandedFrames);
    }
}

// The first sample of the last buffer is heard a latency after the device asked for it, and the
// buffer plays on at the sample rate from there.
uint64_t AudioOutputAudible(int64_t now_ns) {
    std::lock_guard<std::mutex> timing(TimingLock);
    if (LastFillFrames == 0) return 0;
    if (Output.unheard_frames != nullptr) {
        uint64_t unheard = Output.unheard_frames();
        return HandedFrames > unheard ? HandedFrames - unheard : 0;
    }
    uint64_t played = std::min(FramesIn(now_ns - LastFillNs), LastFillFrames);
    uint64_t reached = HandedFrames - LastFillFrames + played;
    uint64_t latency = static_cast<uint64_t>(std::max(Output.latency_frames, 0));
    return reached > latency ? reached - latency : 0;
}

// --- No Sound on the steady clock.

uint64_t NoSoundAudible(int64_t now_ns) {
    std::lock_guard<std::mutex> timing(TimingLock);
    return NoSoundBaseSample + FramesIn(now_ns - NoSoundBaseNs);
}

void NoSoundRenderAhead() {
    std::lock_guard<std::mutex> hold(EngineLock);
    if (Device.load() != KitDevice::NoSound || Playing == nullptr) return;
    uint64_t target = NoSoundAudible(MonotonicNs()) + NoSoundAheadFrames;
    if (Playing->emitted < target) EngineRender(*Playing, nullptr, target - Playing->emitted);
    if (LogRows) {
        std::lock_guard<std::mutex> timing(TimingLock);
        TimeMixedRows(NoSoundBaseSample, NoSoundBaseNs, Playing->emitted + 1);
    }
}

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

// The device went away: the music carries on on the steady clock from the sample heard when
// the device stopped, which is at the latest when its last buffer ran out, so the clock neither
// pauses for the time it took to notice nor jumps.
void FallBackToNoSound() {
    int64_t now_ns = MonotonicNs();
    int64_t lost_ns = now_ns;
    {
        std::lock_guard<std::mutex> timing(TimingLock);
        if (LastFillFrames != 0) {
            lost_ns = std::min(now_ns, LastFillNs + NsOfFrames(LastFillFrames));
        }
    }
    uint64_t audible = AudioOutputAudible(lost_ns);
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        std::lock_guard<std::mutex> timing(TimingLock);
        NoSoundBaseSample = std::max(audible, LastAudible);
        NoSoundBaseNs = lost_ns;
        Device.store(KitDevice::NoSound);
    }
    DiagnosticLog("audio output lost; No Sound timing from sample=%llu at=%.3f",
                  static_cast<unsigned long long>(NoSoundBaseSample),
                  static_cast<double>(lost_ns) / 1e6);
    // The loss is noticed at a query, maybe long after it: the mix catches up at once, so this
    // query already finds the row heard now.
    NoSoundRenderAhead();
    StartNoSoundThread();
}

// --- No Sound on the virtual clock: the mix is made exactly up to the clock.

void VirtualCatchUp(uint64_t clock_sample) {
    std::lock_guard<std::mutex> hold(EngineLock);
    bool recording = Recording() || CapturingAudio();
    while (VirtualDone < clock_sample) {
        uint64_t n = std::min(clock_sample - VirtualDone, VirtualChunkFrames);
        if (Playing != nullptr) {
            EngineRender(*Playing, recording ? VirtualChunk : nullptr, n);
        } else if (recording) {
            std::memset(VirtualChunk, 0, sizeof(VirtualChunk));
        }
        if (recording) {
            RecordAudio(VirtualChunk, n);
            CaptureAudio(VirtualChunk, n);
        }
        VirtualDone += n;
    }
    if (LogRows && Playing != nullptr) {
        // Engine sample s is heard at clock sample EngineStartClock + s.
        TimeMixedRows(0, NsOfFrames(EngineStartClock), Playing->emitted + 1);
    }
}

void ClockAdvanced(uint64_t sample_now) {
    VirtualCatchUp(sample_now);
}

}  // namespace

KitDevice DeviceOpen() {
    if (Device.load() != KitDevice::None) return Device.load();
    {
        std::lock_guard<std::mutex> timing(TimingLock);
        HandedFrames = LastFillFrames = 0;
        LastAudible = 0;
    }
    if (CurrentClockKind() == ClockKind::Virtual) {
        // A recording's audio starts with the clock, so the silence before the music is in it.
        VirtualDone = Recording() || CapturingAudio() ? 0 : VirtualClockSample();
        Device.store(KitDevice::VirtualNoSound);
        SetClockAdvanceHook(ClockAdvanced);
        return Device.load();
    }
    if (!CurrentOptions().noSound) {
        LastCallbackNs.store(MonotonicNs());
        AudioOutputInfo info;
        // The device calls back as soon as it opens, so the device is chosen beforehand.
        Device.store(KitDevice::AudioOutput);
        if (AudioOutputOpen(FillFromKit, nullptr, info)) {
            std::lock_guard<std::mutex> timing(TimingLock);
            Output = info;
            AudioOutputIsOpen = true;
            return KitDevice::AudioOutput;
        }
    }
    Device.store(KitDevice::NoSound);
    StartNoSoundThread();
    return KitDevice::NoSound;
}

void DeviceClose() {
    DeviceStopEngine();
    if (Device.load() == KitDevice::VirtualNoSound) {
        VirtualCatchUp(VirtualClockSample());
        SetClockAdvanceHook(nullptr);
    }
    if (AudioOutputIsOpen) AudioOutputClose();
    AudioOutputIsOpen = false;
    Device.store(KitDevice::None);
    StopNoSoundThread();
}

KitDevice CurrentDevice() {
    return Device.load();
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
        AudibleRows.clear();
        SeenIndex = UINT64_MAX;
    }
    // The first tick is played here, so row 0 is known before the device asks for samples.
    EngineRender(*engine, nullptr, 0);
    std::lock_guard<std::mutex> hold(EngineLock);
    std::lock_guard<std::mutex> timing(TimingLock);
    HandedFrames = LastFillFrames = 0;
    LastAudible = 0;
    NoSoundBaseSample = 0;
    NoSoundBaseNs = MonotonicNs();
    EngineStartClock = VirtualDone;
    Playing = engine;
}

void DeviceStopEngine() {
    if (Device.load() == KitDevice::VirtualNoSound) VirtualCatchUp(VirtualClockSample());
    std::lock_guard<std::mutex> hold(EngineLock);
    Playing = nullptr;
}

uint64_t DeviceAudibleSample() {
    int64_t now_ns = MonotonicNs();
    uint64_t audible = 0;
    switch (Device.load()) {
        case KitDevice::VirtualNoSound:
            VirtualCatchUp(VirtualClockSample());
            audible = VirtualDone - EngineStartClock;
            break;
        case KitDevice::AudioOutput:
            if (AudioOutputLost() || now_ns - LastCallbackNs.load() > CallbackSilenceLimitNs) {
                FallBackToNoSound();
                audible = NoSoundAudible(now_ns);
            } else {
                audible = AudioOutputAudible(now_ns);
            }
            break;
        case KitDevice::NoSound:
            audible = NoSoundAudible(now_ns);
            break;
        case KitDevice::None:
            break;
    }
    uint64_t heard = 0;
    {
        std::lock_guard<std::mutex> timing(TimingLock);
        LastAudible = std::max(LastAudible, audible);
        heard = LastAudible;
    }
    // On the virtual clock only the sample says what is heard.
    if (LogRows)
        LogHeardRows(Device.load() == KitDevice::VirtualNoSound ? INT64_MIN : now_ns, heard);
    return heard;
}
