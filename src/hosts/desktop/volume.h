// The viewer's volume and mute: a gain the host's audio output puts on the samples after the
// machine's fill, so the music's own samples (and any recording of them) are untouched. The
// level goes from 0 dB down to -60 dB in steps of 3 dB; mute is silence on top of it. Every
// change glides over a few milliseconds, so neither a step nor mute clicks.
#pragma once
#include <cstdint>

inline constexpr int VolumeStepDb = 3;
inline constexpr int VolumeFloorDb = -60;

// For the window's keys and overlay (the host's thread): the level asked for, and mute.
int HostVolumeDb();
bool HostMuted();
// +1: a step up, -1: a step down, clamped to 0 dB and the floor.
void StepHostVolume(int steps);
void ToggleHostMute();

// On the output's thread, right after the fill: the gain of the level asked for, reached with
// a ramp.
void ApplyHostVolume(int16_t* stereo, int frames);

// A gain that moves to each new target linearly over RampFrames, on 16-bit stereo frames. At a
// gain of exactly 1 the samples pass untouched; at 0 they are exact silence.
class GainRamp {
public:
    static constexpr int RampFrames = 220;  // 5 ms at 44100 Hz

    void Apply(int16_t* stereo, int frames, float target);
    float gain() const { return gain_; }

private:
    float gain_ = 1.0f;  // the gain of the last frame written
    float from_ = 1.0f;  // where the ramp under way began
    float target_ = 1.0f;
    int position_ = RampFrames;  // frames of the ramp done; RampFrames when none is under way
};

// Back to 0 dB, not muted (a new run in the same process).
void ResetHostVolume();
