#include "music/device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/diag.h"
#include "platform/host.h"
#include "platform/timer.h"

namespace {
constexpr int64_t NsPerSecond = 1000000000;
// No Sound wakes every 5 ms and keeps 20 ms rendered ahead of the steady clock, so the rows up
// to "now" are always in the log when the query asks.
constexpr int64_t NoSoundStepNs = 5000000;
constexpr uint64_t NoSoundAheadFrames = AudioRateHz / 50;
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

// The virtual clock's device.
uint64_t VirtualDone = 0;  // clock sample up to which the mix is made
uint64_t EngineStartClock = 0;
int16_t VirtualChunk[2 * VirtualChunkFrames];

std::mutex ThreadLock;
std::condition_variable ThreadWake;
bool ThreadStop = false;
std::thread NoSoundThread;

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
}

// The first sample of the last buffer is heard a latency after the device asked for it, and the
// buffer plays on at the sample rate from there.
uint64_t AudioOutputAudible(int64_t now_ns) {
    std::lock_guard<std::mutex> timing(TimingLock);
    if (LastFillFrames == 0) return 0;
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
}

void NoSoundLoop() {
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

// The device went away: the music carries on from the sample heard now on the steady clock.
void FallBackToNoSound() {
    int64_t now_ns = MonotonicNs();
    uint64_t audible = AudioOutputAudible(now_ns);
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        std::lock_guard<std::mutex> timing(TimingLock);
        NoSoundBaseSample = std::max(audible, LastAudible);
        NoSoundBaseNs = now_ns;
        Device.store(KitDevice::NoSound);
    }
    DiagnosticLog("audio output lost; No Sound timing from sample %llu",
                  static_cast<unsigned long long>(audible));
    StartNoSoundThread();
}

// --- No Sound on the virtual clock: the mix is made exactly up to the clock.

void VirtualCatchUp(uint64_t clock_sample) {
    std::lock_guard<std::mutex> hold(EngineLock);
    bool recording = Recording();
    while (VirtualDone < clock_sample) {
        uint64_t n = std::min(clock_sample - VirtualDone, VirtualChunkFrames);
        if (Playing != nullptr) {
            EngineRender(*Playing, recording ? VirtualChunk : nullptr, n);
        } else if (recording) {
            std::memset(VirtualChunk, 0, sizeof(VirtualChunk));
        }
        if (recording) RecordAudio(VirtualChunk, n);
        VirtualDone += n;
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
        VirtualDone = Recording() ? 0 : VirtualClockSample();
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
    std::lock_guard<std::mutex> timing(TimingLock);
    LastAudible = std::max(LastAudible, audible);
    return LastAudible;
}
