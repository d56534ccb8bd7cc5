#include "hosts/desktop/volume.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "machine/diag.h"

namespace {

// Written by the window's keys, read by the output's callbacks.
std::atomic<int> LevelDb{0};
std::atomic<bool> Muted{false};
// The output's own: only its callback touches it (one back end plays at a time).
GainRamp OutputRamp;

float GainOf(int db, bool muted) {
    if (muted) return 0.0f;
    return db == 0 ? 1.0f : std::pow(10.0f, static_cast<float>(db) / 20.0f);
}

void Scale(int16_t* samples, int count, float gain) {
    for (int i = 0; i < count; ++i) {
        long v = std::lrintf(static_cast<float>(samples[i]) * gain);
        samples[i] = static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
    }
}

}  // namespace

void GainRamp::Apply(int16_t* stereo, int frames, float target) {
    if (target != target_) {
        // A new target mid-ramp starts a fresh ramp from the gain reached, so the gain never
        // jumps.
        from_ = gain_;
        target_ = target;
        position_ = 0;
    }
    int done = 0;
    for (; done < frames && position_ < RampFrames; ++done) {
        ++position_;
        gain_ = position_ == RampFrames
                    ? target_
                    : from_ + (target_ - from_) * static_cast<float>(position_) / RampFrames;
        Scale(stereo + 2 * done, 2, gain_);
    }
    if (done == frames || gain_ == 1.0f) return;
    int16_t* rest = stereo + 2 * done;
    int count = 2 * (frames - done);
    if (gain_ == 0.0f) {
        std::memset(rest, 0, static_cast<size_t>(count) * sizeof *rest);
    } else {
        Scale(rest, count, gain_);
    }
}

int HostVolumeDb() {
    return LevelDb.load(std::memory_order_relaxed);
}

bool HostMuted() {
    return Muted.load(std::memory_order_relaxed);
}

void StepHostVolume(int steps) {
    int db = std::clamp(HostVolumeDb() + steps * VolumeStepDb, VolumeFloorDb, 0);
    LevelDb.store(db, std::memory_order_relaxed);
    // Also at a limit, so the log shows every press.
    DiagnosticLog("volume: %d dB%s", db, HostMuted() ? " (muted)" : "");
}

void ToggleHostMute() {
    bool muted = !HostMuted();
    Muted.store(muted, std::memory_order_relaxed);
    if (muted) {
        DiagnosticLog("volume: muted");
    } else {
        DiagnosticLog("volume: unmuted at %d dB", HostVolumeDb());
    }
}

void ApplyHostVolume(int16_t* stereo, int frames) {
    OutputRamp.Apply(stereo, frames, GainOf(HostVolumeDb(), HostMuted()));
}

void ResetHostVolume() {
    LevelDb = 0;
    Muted = false;
    OutputRamp = GainRamp{};
}
