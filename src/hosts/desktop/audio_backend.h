// The audio output's back ends (audio.cpp dispatches between them).
#pragma once
#include <cstdint>
#include <string>

#include "hosts/desktop/audio_output.h"

// The libpulse back end (audio_pulse.cpp). Open fails fast, with a reason, where no server
// answers; SDL is tried then.
bool PulseOpen(AudioFill fill, void* user, int buffer_frames, AudioOutputInfo& info,
               std::string* reason);
void PulseClose();
bool PulseLost(std::string* reason);
bool PulseHeardFrames(uint64_t& frames);

// Test hooks, read at each open: the output goes away as if unplugged.
struct InjectedLoss {
    int64_t at_ns = -1;     // -1: never
    bool reopens = false;   // false: no device opens again in this run
};
// Called on the output's thread at each callback: true once the injected loss has come.
bool InjectedLossDue();
