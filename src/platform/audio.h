// The host's audio output (SDL): 44100 Hz, 16-bit stereo. The fill callback runs on the
// device's own thread, must not block, and writes `frames` interleaved stereo frames.
#pragma once
#include <cstdint>

using AudioFill = void (*)(void* user, int16_t* stereo, int frames);

struct AudioOutputInfo {
    int rate_hz = 0;
    int buffer_frames = 0;   // frames per device buffer
    int latency_frames = 0;  // frames between handing a sample over and hearing it
    // A device that knows when its stream is heard (the browser's, from the audio context's
    // output timestamps) says how many of the frames handed to it are not heard yet; the heard
    // sample is then the handed count less these. nullptr: the heard sample follows from the
    // fill callbacks' timing and latency_frames.
    uint64_t (*unheard_frames)() = nullptr;
};

// Opens the device; false when there is none (the audio subsystem alone starting is not enough).
bool AudioOutputOpen(AudioFill fill, void* user, AudioOutputInfo& info);
void AudioOutputClose();
// True once the device has stopped delivering (unplugged, driver gone).
bool AudioOutputLost();

// --record: the mix goes to DIR/audio.wav; the recorder trims it to the recording's frames.
bool Recording();
void RecordAudio(const int16_t* stereo, uint64_t frames);
