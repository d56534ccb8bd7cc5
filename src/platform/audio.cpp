// The host's audio output through SDL. The device pulls the mix from the sound kit's fill
// function on its own thread; nothing else of the demo touches SDL's audio.
#include "platform/audio.h"

#include <SDL.h>

#include <atomic>

#include "platform/internal.h"
#include "platform/timer.h"
#include "platform/trace.h"

namespace {

SDL_AudioDeviceID Device = 0;
AudioFill Fill = nullptr;
void* FillUser = nullptr;
std::atomic<bool> DeviceRemoved{false};
bool StartedAudioSubsystem = false;

void Callback(void*, Uint8* stream, int bytes) {
    Fill(FillUser, reinterpret_cast<int16_t*>(stream), bytes / 4);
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
    want.samples = 512;  // about 12 ms
    want.callback = Callback;
    SDL_AudioSpec have{};
    Fill = fill;
    FillUser = user;
    DeviceRemoved = false;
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
    return DeviceRemoved.load() || SDL_GetAudioDeviceStatus(Device) == SDL_AUDIO_STOPPED;
}

void NoteAudioDeviceRemoved(uint32_t device) {
    if (Device != 0 && device == Device) DeviceRemoved = true;
}

void ResetAudio() {
    AudioOutputClose();
}
