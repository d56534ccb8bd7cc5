// The host's audio output: 44100 Hz, 16-bit stereo. Two back ends behind one face: a small one on
// libpulse where a PulseAudio server answers (PulseAudio itself, or PipeWire's pipewire-pulse),
// whose stream clock says what is heard now, and SDL's audio for everything else (ALSA, SDL's
// pipewire, disk and dummy drivers). The fill callback runs on the output's own thread, must not
// block, and writes exactly `frames` interleaved stereo frames, however many the driver asks for.
#pragma once
#include <cstdint>
#include <string>

using AudioFill = void (*)(void* user, int16_t* stereo, int frames);

struct AudioOutputInfo {
    int rate_hz = 0;
    int asked_frames = 0;    // frames per callback asked for (a power of two)
    int buffer_frames = 0;   // frames per callback granted
    int latency_frames = 0;  // frames between handing a sample over and hearing it (estimate)
    bool server_clock = false;  // AudioOutputHeardFrames answers
    std::string back_end;       // "pulse", or SDL's driver name
    // A device that knows when its stream is heard (the browser's, from the audio context's
    // output timestamps) says how many of the frames handed to it are not heard yet; the heard
    // sample is then the handed count less these. nullptr: the heard sample follows from the
    // server clock, or from the fill callbacks' timing and latency_frames.
    uint64_t (*unheard_frames)() = nullptr;
};

// False when the libpulse back end is tried first (no SDL_AUDIODRIVER, or a PulseAudio one):
// SDL's audio then starts only if no server answers.
bool AudioOutputStartsWithSdl();
// Opens the default device; false with `reason` when there is none.
bool AudioOutputOpen(AudioFill fill, void* user, AudioOutputInfo& info, std::string* reason);
void AudioOutputClose();
// True once the device is gone (removed, server failed); `reason` says why.
bool AudioOutputLost(std::string* reason = nullptr);
// With a server clock: the stream frames heard by now, the server's current latency subtracted.
bool AudioOutputHeardFrames(uint64_t& frames);
// The current latency the server reports for the stream, in frames; -1 if it does not.
int AudioOutputServerLatencyFrames();

// --record: the mix goes to DIR/audio.wav; the recorder trims it to the recording's frames.
bool Recording();
void RecordAudio(const int16_t* stereo, uint64_t frames);
