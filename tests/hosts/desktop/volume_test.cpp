// The viewer's gain on the output's samples: bit-exact at 0 dB, exact silence when muted, every
// change a ramp whose steps stay small however the callbacks cut it, and the level's limits.
#include "hosts/desktop/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Ramp = GainRamp::RampFrames;

// Stereo frames of a full-scale square wave (both signs at their limits) and of noise.
std::vector<int16_t> FullScale(int frames) {
    std::vector<int16_t> s(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 2 / 50) % 2 == 0 ? 32767 : -32768;
    return s;
}

std::vector<int16_t> Noise(int frames) {
    std::vector<int16_t> s(2 * static_cast<size_t>(frames));
    uint32_t x = 12345;
    for (int16_t& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(x >> 16);
    }
    return s;
}

// Runs the ramp over `samples` in callbacks of the given sizes (cycled); the target is
// `gains[i]` from frame `changes[i]` on, `start` before the first change. A callback never
// spans a change, as the output reads the target once per callback.
void Play(GainRamp& ramp, std::vector<int16_t>& samples, const std::vector<int>& sizes, float start,
          const std::vector<int>& changes = {}, const std::vector<float>& gains = {}) {
    int frames = static_cast<int>(samples.size() / 2);
    size_t next = 0;
    float target = start;
    for (int at = 0, k = 0; at < frames; ++k) {
        while (next < changes.size() && changes[next] <= at) target = gains[next++];
        int n = std::min(sizes[k % sizes.size()], frames - at);
        if (next < changes.size()) n = std::min(n, changes[next] - at);
        ramp.Apply(samples.data() + 2 * at, n, target);
        at += n;
    }
}

TEST(GainRamp, ZeroDecibelsIsBitExact) {
    GainRamp ramp;
    std::vector<int16_t> in = Noise(5000);
    std::vector<int16_t> out = in;
    Play(ramp, out, {1024, 1, 333}, 1.0f);
    EXPECT_EQ(out, in);
    // Down and back up: once the ramp back is over, the samples pass untouched again.
    std::vector<int16_t> down = Noise(3 * Ramp);
    Play(ramp, down, {64}, 0.5f);
    std::vector<int16_t> back = in;
    Play(ramp, back, {100}, 1.0f);
    EXPECT_TRUE(std::equal(back.begin() + 2 * Ramp, back.end(), in.begin() + 2 * Ramp));
    EXPECT_NE(back, in);
}

// Mute from full scale: no frame-to-frame change larger than the ramp's slope allows (a click),
// the ramp over in RampFrames, then exact silence; unmute the same way back.
TEST(GainRamp, MuteAndUnmuteRampWithoutAJumpToExactSilence) {
    const std::vector<std::vector<int>> cuts = {{1024}, {1}, {7, 300, 2}, {Ramp}, {Ramp - 1}};
    // Largest change the gain's slope makes on a full-scale sample, plus rounding.
    const int step = 32768 / Ramp + 2;
    for (const std::vector<int>& sizes : cuts) {
        SCOPED_TRACE(sizes.front());
        std::vector<int16_t> in = FullScale(4000);
        std::vector<int16_t> out = in;
        GainRamp ramp;
        const int mute_at = 525;
        const int unmute_at = 2025;
        Play(ramp, out, sizes, 1.0f, {mute_at, unmute_at}, {0.0f, 1.0f});
        for (int f = 0; f < mute_at; ++f) ASSERT_EQ(out[2 * f], in[2 * f]) << f;
        for (int f = mute_at; f < 4000; ++f) {
            // Within one half-period of the square the input is constant: only the gain moves.
            if (f % 50 == 0) continue;
            for (int c = 0; c < 2; ++c) {
                ASSERT_LE(std::abs(out[2 * f + c] - out[2 * (f - 1) + c]), step) << "frame " << f;
            }
        }
        for (int f = mute_at + Ramp; f < unmute_at; ++f) {
            ASSERT_EQ(out[2 * f], 0) << f;
            ASSERT_EQ(out[2 * f + 1], 0) << f;
        }
        EXPECT_NE(out[2 * (mute_at + Ramp - 2)], 0) << "the ramp ended early";
        for (int f = unmute_at + Ramp; f < 4000; ++f) ASSERT_EQ(out[2 * f], in[2 * f]) << f;
    }
}

// A new target before the ramp is over turns from where the gain is, without a jump.
TEST(GainRamp, ANewTargetMidRampTurnsFromTheGainReached) {
    std::vector<int16_t> out = FullScale(2000);
    GainRamp ramp;
    ramp.Apply(out.data(), Ramp / 2, 0.0f);
    float reached = ramp.gain();
    EXPECT_NEAR(reached, 0.5f, 0.01f);
    ramp.Apply(out.data() + Ramp, 1, 1.0f);
    EXPECT_NEAR(ramp.gain(), reached, 1.0f / Ramp + 1e-6f);
    ramp.Apply(out.data() + Ramp + 2, 2000 - Ramp - 1, 1.0f);
    EXPECT_EQ(ramp.gain(), 1.0f);
}

// The window's level: 3 dB steps between 0 dB and the floor, mute on top, the gain applied.
TEST(HostVolume, StepsLimitsAndMute) {
    ResetHostVolume();
    auto level = [] {
        // Long enough for any ramp to end, then one frame of a constant measured.
        std::vector<int16_t> s(2 * (Ramp + 10), 20000);
        ApplyHostVolume(s.data(), Ramp + 10);
        return s.back();
    };
    EXPECT_EQ(level(), 20000);
    StepHostVolume(-1);
    StepHostVolume(-1);
    EXPECT_EQ(HostVolumeDb(), -6);
    EXPECT_NEAR(20 * std::log10(level() / 20000.0), -6.0, 0.01);
    StepHostVolume(1);
    EXPECT_EQ(HostVolumeDb(), -3);
    EXPECT_NEAR(level(), 20000 * std::pow(10.0, -3.0 / 20), 1);
    for (int i = 0; i < 30; ++i) StepHostVolume(-1);
    EXPECT_EQ(HostVolumeDb(), VolumeFloorDb);
    EXPECT_EQ(level(), 20);  // -60 dB
    ToggleHostMute();
    EXPECT_TRUE(HostMuted());
    EXPECT_EQ(level(), 0);
    // Steps while muted change the level heard after unmuting, not the silence.
    for (int i = 0; i < 30; ++i) StepHostVolume(1);
    EXPECT_EQ(HostVolumeDb(), 0);
    EXPECT_EQ(level(), 0);
    ToggleHostMute();
    EXPECT_FALSE(HostMuted());
    EXPECT_EQ(level(), 20000);
    ResetHostVolume();
}

}  // namespace
