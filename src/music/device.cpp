// The device choice, the loss of a device and the retry, and the query: the module sample heard
// now and the one the frame drawn now shows. The devices themselves: the host's audio output
// (output_stream.cpp), No Sound (no_sound.cpp) and No Sound on the virtual clock
// (virtual_device.cpp), all taking the mix from one ring (mix_ring.cpp).
#include "music/device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "machine/diag.h"
#include "machine/host_port.h"
#include "machine/retrace_clock.h"
#include "machine/timer.h"
#include "machine/transport.h"
#include "machine/transport_run.h"
#include "music/heard_row_log.h"
#include "music/mix_ring.h"
#include "music/no_sound.h"
#include "music/output_stream.h"
#include "music/refresh_lock.h"
#include "music/sound_options.h"
#include "music/virtual_device.h"

namespace {

constexpr int64_t NsPerSecond = 1000000000;
// A device that stops calling back is only stalled (a sink resuming, a busy server): the clock
// holds where the sound is. Past this long it counts as gone.
constexpr int64_t StallLimitNs = 3 * NsPerSecond;
// After a loss with no device to take over, the default device is tried again this often.
constexpr int64_t RetryIntervalNs = 3 * NsPerSecond;

// Written by the program's thread; read by anyone (CurrentDevice).
std::atomic<KitDevice> Device{KitDevice::None};

// The program's thread.
struct DeviceState {
    uint64_t last_audible = 0;  // the heard sample and the answer never go back
    uint64_t last_shown = 0;
    int64_t retry_at_ns = INT64_MAX;  // after a loss: when to try the default device again
};
DeviceState State;
SoundOptions Options;  // the program's thread, set before a run

uint64_t FramesIn(int64_t ns) {
    return ns <= 0 ? 0
                   : static_cast<uint64_t>(static_cast<__int128>(ns) * AudioRateHz / NsPerSecond);
}

// Opens the default output with the module going on from `sample`; false with `reason`.
bool OpenOutputAt(uint64_t sample, std::string* reason) {
    Device.store(KitDevice::AudioOutput);
    return OutputOpenAt(sample, Paused(), reason);
}

// No Sound timing from module sample `sample`, heard at `at_ns`; the mix catches up at once.
void StartNoSoundAt(uint64_t sample, int64_t at_ns) {
    NoSoundStartAt(sample, at_ns, Paused());
    Device.store(KitDevice::NoSound);
    NoSoundHeard(MonotonicNs());
}

// The output went away (reported gone, or silent past the stall limit). The music goes on from
// the sample heard when its sound ran out: on the default device if one opens, else with No
// Sound timing, trying the device again now and then. One line on stderr says which.
void ReplaceLostOutput(const std::string& why, int64_t now_ns, bool stalled) {
    // Where the sound ran out: the clock has held there since. A device reported gone stopped
    // then, so No Sound goes on from that moment; one that fell silent was waited for, so from now.
    uint64_t heard = std::max(OutputHeardSample(now_ns), State.last_audible);
    int64_t ran_out_ns = OutputRanOutNs(now_ns, stalled);
    OutputClose();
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
    State.retry_at_ns = now_ns + RetryIntervalNs;
    DiagnosticLog("audio output lost; No Sound timing from sample=%llu at=%.3f",
                  static_cast<unsigned long long>(heard), static_cast<double>(ran_out_ns) / 1e6);
}

// No Sound after a loss: the default device again, from the sample heard now.
void RetryOutput(int64_t now_ns) {
    if (now_ns < State.retry_at_ns) return;
    uint64_t heard = NoSoundHeard(now_ns);
    std::string reason;
    if (!OpenOutputAt(heard, &reason)) {
        State.retry_at_ns = MonotonicNs() + RetryIntervalNs;
        Device.store(KitDevice::NoSound);
        return;
    }
    State.retry_at_ns = INT64_MAX;
    std::fprintf(stderr, "kelvas5: audio output back; playing with sound\n");
    DiagnosticLog("audio output back at sample=%llu", static_cast<unsigned long long>(heard));
}

// A pause: the sound holds (the output ramps to silence, No Sound's clock stands) or resumes.
void HoldSound(bool hold) {
    OutputHold(hold);
    NoSoundHold(hold, MonotonicNs());
}

// A run that started at a later moment is there: the music goes on from the module's sample at
// the clock, on the output kept open through a seek, else on the default device or No Sound.
void WentReal(uint64_t clock_sample) {
    if (Device.load() != KitDevice::VirtualNoSound) return;
    VirtualDeviceClose(clock_sample);
    uint64_t sample = 0;
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        sample = NextHandSample();
    }
    if (OutputIsOpen()) {
        OutputGoesOn(Paused());
        Device.store(KitDevice::AudioOutput);
        return;
    }
    if (!Options.noSound) {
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
        case KitDevice::VirtualNoSound:
            return VirtualHeard();
        case KitDevice::AudioOutput: {
            std::string why;
            if (Host().audio_lost(&why)) {
                ReplaceLostOutput(why, now_ns, false);
            } else if (now_ns - OutputLastCallbackNs() > StallLimitNs) {
                ReplaceLostOutput("no sound for 3 s", now_ns, true);
            }
            if (Device.load() == KitDevice::NoSound) return NoSoundHeard(now_ns);
            return OutputHeardSample(now_ns);
        }
        case KitDevice::NoSound:
            RetryOutput(now_ns);
            if (Device.load() == KitDevice::AudioOutput) return OutputHeardSample(now_ns);
            return NoSoundHeard(now_ns);
        case KitDevice::None:
            break;
    }
    return 0;
}

}  // namespace

void SetSoundOptions(const SoundOptions& options) {
    Options = options;
}

KitDevice DeviceOpen() {
    if (Device.load() != KitDevice::None) return Device.load();
    SetTransportListener({WentReal, HoldSound});
    // An output kept open through a seek goes on with its stream, silent until the music is
    // there again.
    if (!OutputIsOpen()) OutputReset();
    OutputHold(false);
    {
        std::lock_guard<std::mutex> hold(EngineLock);
        SetNextHandSample(0);
    }
    NoSoundStartAt(0, MonotonicNs(), false);
    State = {};
    if (CurrentClockKind() == ClockKind::Virtual) {
        Device.store(KitDevice::VirtualNoSound);
        VirtualDeviceOpen();
        return KitDevice::VirtualNoSound;
    }
    if (OutputIsOpen()) {
        OutputPlays(true);
        Device.store(KitDevice::AudioOutput);
        return KitDevice::AudioOutput;
    }
    if (!Options.noSound) {
        std::string reason;
        if (OpenOutputAt(0, &reason)) return KitDevice::AudioOutput;
        std::fprintf(stderr, "kelvas5: no audio output (%s); playing without sound\n",
                     reason.c_str());
    }
    Device.store(KitDevice::NoSound);
    return KitDevice::NoSound;
}

void DeviceClose() {
    DeviceStopEngine();
    if (Device.load() == KitDevice::VirtualNoSound) VirtualDeviceClose(VirtualClockSample());
    SetTransportListener({});
    if (Restarting() && OutputIsOpen()) {
        // The program runs again for a seek: the output stays open and ramps to silence.
        OutputPlays(false);
    } else {
        OutputClose();
    }
    Device.store(KitDevice::None);
}

KitDevice CurrentDevice() {
    return Device.load();
}

DeviceOutput CurrentDeviceOutput() {
    return OutputFigures();
}

void DeviceStartEngine(MixEngine* engine) {
    bool on_virtual_clock = Device.load() == KitDevice::VirtualNoSound;
    if (on_virtual_clock) VirtualEngineStarts();
    HeardRowLogStart(*engine);
    // The first tick is played here, so row 0 is known before the device asks for samples.
    EngineRender(*engine, nullptr, 0);
    // Every frame so far holds at the module's start; the output begins the music at its next.
    OutputHoldAllAt(0);
    State.last_audible = State.last_shown = 0;
    NoSoundStartAt(0, MonotonicNs(), NoSoundHeld());
    StartRefreshLock(LastWaitEndTicks());
    RingStartEngine(engine);
}

void DeviceStopEngine() {
    if (Device.load() == KitDevice::VirtualNoSound) VirtualCatchUp(VirtualClockSample());
    RingStopEngine();
}

uint64_t DeviceAudibleSample() {
    State.last_audible = std::max(State.last_audible, HeardNow(MonotonicNs()));
    return State.last_audible;
}

uint64_t DeviceShownSample() {
    int64_t now_ns = MonotonicNs();
    uint64_t audible = HeardNow(now_ns);
    KitDevice device = Device.load();
    uint64_t shown = audible;
    int64_t virtual_start = -1;
    if (device == KitDevice::VirtualNoSound) {
        shown = VirtualShown();
        virtual_start = static_cast<int64_t>(VirtualEngineStart());
    } else if (device != KitDevice::None) {
        shown = KeepRefreshesInStep(now_ns, audible, audible + FramesIn(ShownMiddleNs() - now_ns));
    }
    {
        // Every row up to the answer is known.
        std::lock_guard<std::mutex> hold(EngineLock);
        MixUpTo(shown + 1);
    }
    State.last_audible = std::max(State.last_audible, audible);
    State.last_shown = std::max(State.last_shown, shown);
    if (HeardRowLogOn()) {
        LogHeardRows(now_ns, State.last_audible, State.last_shown, virtual_start);
    }
    return State.last_shown;
}
