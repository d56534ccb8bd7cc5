// The host's audio output. Where a PulseAudio server answers (PulseAudio, or PipeWire through
// pipewire-pulse) the libpulse back end plays, because its stream clock tells what is heard;
// otherwise SDL's audio does: its PipeWire driver first, then the driver SDL chooses (or
// SDL_AUDIODRIVER's). Nothing else of the demo touches either.
#include "hosts/desktop/audio_output.h"

#include <SDL.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hosts/desktop/app_identity.h"
#include "hosts/desktop/audio_backend.h"
#include "hosts/desktop/volume.h"
#include "machine/diag.h"
#include "machine/timer.h"
#include "machine/trace.h"

namespace {

// A power of two, as drivers like best: 1024 frames, 23.2 ms. SDL's disk and dummy drivers pace
// themselves with whole-millisecond sleeps (23 ms here), under 1 % fast.
constexpr int BufferFrames = 1024;

enum class BackEnd { None, Pulse, Sdl };
BackEnd Open = BackEnd::None;

// The SDL device: written on the program's thread (open, close), read on the host's thread
// when SDL reports a removed device, so it is atomic.
std::atomic<SDL_AudioDeviceID> SdlDevice{0};
std::atomic<bool> SdlRemoved{false};
AudioFill Fill = nullptr;
void* FillUser = nullptr;
bool StartedAudioSubsystem = false;

// Test hooks: KELVAS5_AUDIO_FAIL_AFTER_MS=N, the output goes away N ms after it opens and no
// device opens again; KELVAS5_AUDIO_REMOVE_AFTER_MS=N, it goes away but the default device opens
// again. On SDL the loss comes as SDL's own device-removed event.
InjectedLoss Injected;
bool NoDeviceFromNowOn = false;
std::atomic<int64_t> InjectedAtNs{-1};
std::atomic<bool> InjectedFired{false};
bool HooksRead = false;

int64_t MsFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    long long ms = std::strtoll(text, &end, 10);
    return (*end == '\0' && ms >= 0) ? ms : -1;
}

// The hooks arm once per run, at the first open.
void ArmInjectedLoss() {
    if (HooksRead) return;
    HooksRead = true;
    int64_t fail_ms = MsFromEnvironment("KELVAS5_AUDIO_FAIL_AFTER_MS");
    int64_t remove_ms = MsFromEnvironment("KELVAS5_AUDIO_REMOVE_AFTER_MS");
    int64_t ms = fail_ms >= 0 ? fail_ms : remove_ms;
    Injected.reopens = fail_ms < 0;
    InjectedAtNs.store(ms < 0 ? -1 : MonotonicNs() + ms * 1000000);
}

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

void SdlLogToDiagnostics(void*, int, SDL_LogPriority, const char* message) {
    DiagnosticLog("SDL: %s", message);
}

// ALSA reports failed plug-ins and cards on stderr by itself, and SDL's disk driver warns that
// it is one; the program says what matters in one line of its own, the rest goes to the log.
void QuietLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    snd_lib_error_set_handler(SilentAlsaErrors);
    SDL_LogSetOutputFunction(SdlLogToDiagnostics, nullptr);
}

void SdlCallback(void*, Uint8* stream, int bytes) {
    int frames = bytes / 4;
    if (InjectedLossDue() || Fill == nullptr) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    Fill(FillUser, reinterpret_cast<int16_t*>(stream), frames);
    ApplyHostVolume(reinterpret_cast<int16_t*>(stream), frames);
    // A driver may hand a length that is not whole frames; the rest is silence.
    std::memset(stream + static_cast<size_t>(frames) * 4, 0, static_cast<size_t>(bytes % 4));
}

bool WantsPulse() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || *driver == '\0') return true;
    return std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0;
}

// Starts SDL's audio with `driver` (nullptr: SDL_AUDIODRIVER, or SDL's own order) and opens
// its default device; 0 with *reason set.
SDL_AudioDeviceID SdlOpenWith(const char* driver, SDL_AudioSpec& have, std::string* reason) {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (driver != nullptr) {
            SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
        } else {
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        }
        SetSdlAudioRole(driver);
        int failed = SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (failed != 0) {
            *reason = SDL_GetError();
            return 0;
        }
        StartedAudioSubsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = AudioRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = BufferFrames;
    want.callback = SdlCallback;
    SdlRemoved = false;
    // Whatever buffer size the driver grants is taken; a format or rate of its own SDL converts.
    SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        *reason = SDL_GetError();
        if (StartedAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        StartedAudioSubsystem = false;
    }
    return device;
}

bool SdlOpen(AudioOutputInfo& info, std::string* reason) {
    SDL_AudioSpec have{};
    // With no PulseAudio server, PipeWire's own driver before SDL's order (which has ALSA
    // before PipeWire): a PipeWire desktop without pipewire-pulse plays through it, not
    // through ALSA's device, which the server holds.
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    bool user_chose = (chosen != nullptr && *chosen != '\0') || SDL_WasInit(SDL_INIT_AUDIO) != 0;
    SDL_AudioDeviceID device = 0;
    if (!user_chose) {
        std::string pipewire_reason;
        device = SdlOpenWith("pipewire", have, &pipewire_reason);
    }
    if (device == 0) device = SdlOpenWith(nullptr, have, reason);
    if (device == 0) return false;
    SdlDevice.store(device);
    const char* driver = SDL_GetCurrentAudioDriver();
    info.back_end = driver != nullptr ? driver : "SDL";
    info.rate_hz = have.freq;
    info.buffer_frames = have.samples;
    info.server_clock = false;
    // The disk and dummy drivers hand the buffer straight on. SDL's PipeWire driver fills the
    // buffer in one cycle of the graph and the sink takes it in the next, a quantum later; while
    // no other stream asks for less, the quantum is this buffer's length. A sound card's driver
    // plays one buffer while SDL holds the next one ready.
    bool direct = info.back_end == "disk" || info.back_end == "dummy";
    int buffers = direct ? 0 : info.back_end == "pipewire" ? 1 : 2;
    info.latency_frames = buffers * have.samples;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlClose() {
    SDL_AudioDeviceID device = SdlDevice.exchange(0);
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    if (StartedAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    StartedAudioSubsystem = false;
}

}  // namespace

bool InjectedLossDue() {
    int64_t at = InjectedAtNs.load(std::memory_order_relaxed);
    if (at < 0) return false;
    if (InjectedFired.load(std::memory_order_acquire)) return true;
    if (MonotonicNs() < at) return false;
    if (InjectedFired.exchange(true)) return true;
    SDL_AudioDeviceID device = SdlDevice.load();
    if (device != 0 && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        // As SDL reports an unplugged device: the host's event loop hands it on.
        SDL_Event event{};
        event.type = SDL_AUDIODEVICEREMOVED;
        event.adevice.which = device;
        event.adevice.iscapture = 0;
        if (SDL_PushEvent(&event) != 1) SdlRemoved = true;
    }
    return true;
}

bool AudioOutputStartsWithSdl() {
    return !WantsPulse();
}

bool AudioOutputOpen(AudioFill fill, void* user, AudioOutputInfo& info, std::string* reason) {
    // Offline and in tests there is no device: the virtual clock would not match it.
    if (CurrentClockKind() == ClockKind::Virtual) {
        *reason = "the virtual clock";
        return false;
    }
    if (Open != BackEnd::None) AudioOutputClose();
    if (NoDeviceFromNowOn) {
        *reason = "device unplugged (KELVAS5_AUDIO_FAIL_AFTER_MS)";
        return false;
    }
    QuietLibraries();
    Fill = fill;
    FillUser = user;
    InjectedFired = false;
    InjectedAtNs = -1;
    ArmInjectedLoss();
    info = AudioOutputInfo{};
    std::string pulse_reason;
    if (WantsPulse() && PulseOpen(fill, user, BufferFrames, info, &pulse_reason)) {
        Open = BackEnd::Pulse;
    } else if (SdlOpen(info, reason)) {
        Open = BackEnd::Sdl;
    } else {
        InjectedAtNs = -1;
        if (!pulse_reason.empty() && std::getenv("SDL_AUDIODRIVER") == nullptr) {
            *reason = pulse_reason + "; " + *reason;
        }
        return false;
    }
    info.asked_frames = BufferFrames;
    NotifyPlatformObserver("AudioOutputOpen", info.buffer_frames);
    return true;
}

void AudioOutputClose() {
    if (Open == BackEnd::None) return;
    NotifyPlatformObserver("AudioOutputClose", 0);
    if (Open == BackEnd::Pulse) PulseClose();
    if (Open == BackEnd::Sdl) SdlClose();
    Open = BackEnd::None;
    if (InjectedFired.load() && !Injected.reopens) NoDeviceFromNowOn = true;
    InjectedAtNs = -1;
}

bool AudioOutputLost(std::string* reason) {
    std::string why;
    bool lost = false;
    if (Open == BackEnd::Pulse) {
        lost = PulseLost(&why);
        if (!lost && InjectedLossDue()) {
            lost = true;
            why = "device removed";
        }
    } else if (Open == BackEnd::Sdl) {
        SDL_AudioDeviceID device = SdlDevice.load();
        if (SdlRemoved.load()) {
            lost = true;
            why = "device removed";
        } else if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
            lost = true;
            why = "device stopped";
        }
    }
    if (lost && reason != nullptr) *reason = why;
    return lost;
}

bool AudioOutputHeardFrames(uint64_t& frames) {
    return Open == BackEnd::Pulse && PulseHeardFrames(frames);
}

void NoteAudioDeviceRemoved(uint32_t device) {
    SDL_AudioDeviceID open = SdlDevice.load();
    if (open != 0 && device == open) SdlRemoved = true;
}

void ResetAudio() {
    AudioOutputClose();
    ResetHostVolume();
    HooksRead = false;
    NoDeviceFromNowOn = false;
}
