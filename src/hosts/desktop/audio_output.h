// The host's audio output: 44100 Hz, 16-bit stereo. Two back ends behind one face: a small one on
// libpulse where a PulseAudio server answers (PulseAudio itself, or PipeWire's pipewire-pulse),
// whose stream clock says what is heard now, and SDL's audio for everything else (ALSA, SDL's
// pipewire, disk and dummy drivers). The fill callback runs on the output's own thread, must not
// block, and writes exactly `frames` interleaved stereo frames, however many the driver asks for.
// The desktop's host port hands these to the machine.
#pragma once
#include <cstdint>
#include <string>

#include "machine/host_port.h"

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

// The window's event loop reports a removed SDL device: the open one is then lost.
void NoteAudioDeviceRemoved(uint32_t device);
void ResetAudio();
