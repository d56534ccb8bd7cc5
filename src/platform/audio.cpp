// The host's audio output through SDL. The device pulls the mix from the sound kit's fill
// function on its own thread; nothing else of the demo touches SDL's audio.
#include "platform/audio.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/internal.h"
#include "platform/timer.h"
#include "platform/trace.h"

namespace {

SDL_AudioDeviceID Device = 0;
AudioFill Fill = nullptr;
void* FillUser = nullptr;
std::atomic<bool> DeviceRemoved{false};
bool StartedAudioSubsystem = false;

// Test hook: KELVAS5_AUDIO_FAIL_AFTER_MS=N makes the device go away N ms after it opens, as an
// unplugged one does: the fill function is no longer called and AudioOutputLost() is true.
int64_t FailAtNs = -1;  // -1: never; written before the device starts, read by its thread
std::atomic<bool> InjectedLoss{false};

bool InjectedLossDue() {
    if (FailAtNs < 0) return false;
    if (!InjectedLoss.load(std::memory_order_acquire) && MonotonicNs() >= FailAtNs) {
        InjectedLoss.store(true, std::memory_order_release);
    }
    return InjectedLoss.load(std::memory_order_acquire);
}

void Callback(void*, Uint8* stream, int bytes) {
    if (InjectedLossDue()) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    Fill(FillUser, reinterpret_cast<int16_t*>(stream), bytes / 4);
}

int64_t FailAfterMsFromEnvironment() {
    const char* text = std::getenv("KELVAS5_AUDIO_FAIL_AFTER_MS");
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    return (*end == '\0' && ms >= 0) ? ms : -1;
}

}  // namespace

bool AudioOutputOpen(AudioFill fill, void* user, AudioOutputInfo& info) {
    // Offline and in tests there is no device: the virtual clock would not match it.
    if (CurrentClockKind() == ClockKind::Virtual || Device != 0) return false;
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        StartedAudioSubsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = AudioRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // 10 ms exactly: a back end that paces itself in whole milliseconds (SDL's disk writer)
    // then keeps the true rate.
    want.samples = AudioRateHz / 100;
    want.callback = Callback;
    SDL_AudioSpec have{};
    Fill = fill;
    FillUser = user;
    DeviceRemoved = false;
    InjectedLoss = false;
    int64_t fail_after_ms = FailAfterMsFromEnvironment();
    FailAtNs = fail_after_ms < 0 ? -1 : MonotonicNs() + fail_after_ms * 1000000;
    Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (Device == 0) {
        if (StartedAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        StartedAudioSubsystem = false;
        return false;
    }
    info.rate_hz = have.freq;
    info.buffer_frames = have.samples;
    // One buffer plays while SDL holds the next one ready.
    info.latency_frames = 2 * have.samples;
    NotifyPlatformObserver("AudioOutputOpen", have.samples);
    SDL_PauseAudioDevice(Device, 0);
    return true;
}

void AudioOutputClose() {
    if (Device == 0) return;
    NotifyPlatformObserver("AudioOutputClose", 0);
    SDL_CloseAudioDevice(Device);
    Device = 0;
    if (StartedAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    StartedAudioSubsystem = false;
}

bool AudioOutputLost() {
    if (Device == 0) return false;
    return DeviceRemoved.load() || InjectedLossDue() ||
           SDL_GetAudioDeviceStatus(Device) == SDL_AUDIO_STOPPED;
}

void NoteAudioDeviceRemoved(uint32_t device) {
    if (Device != 0 && device == Device) DeviceRemoved = true;
}

void ResetAudio() {
    AudioOutputClose();
}
