// Another frame rate from the emulated refreshes (--fps): output frame k covers a stretch of
// time, and each refresh shown during that stretch counts by how long it was on screen, so the
// motion keeps its speed at any output rate.
#pragma once
#include <cstdint>
#include <vector>

#include "hosts/capture/video_settings.h"

// Weights are in 1/65536 and sum to exactly 65536, so a scene that stands still blends to itself.
inline constexpr uint32_t WholeWeight = 65536;

struct BlendPart {
    int64_t refresh = 0;
    uint32_t weight = 0;
};

// The refreshes that output frame `k` (at `out` Hz) covers, from refreshes at `in` Hz of which
// `refreshes` exist (a last frame that runs past them is made of what it covers). With
// FpsMode::Nearest: only the refresh on screen at the frame's middle, whole (the last one shown
// for a middle past them).
std::vector<BlendPart> BlendParts(int64_t k, FrameRate in, FrameRate out, int64_t refreshes,
                                  FpsMode mode = FpsMode::Blend);

// The refresh on screen at the middle of output frame `k`.
int64_t MiddleRefresh(int64_t k, FrameRate in, FrameRate out);

// The first refresh that output frame `k` is made of.
int64_t FirstRefresh(int64_t k, FrameRate in, FrameRate out, FpsMode mode = FpsMode::Blend);

// How many refreshes output frame `k` needs before it can be made: one past its last.
int64_t RefreshesNeeded(int64_t k, FrameRate in, FrameRate out, FpsMode mode = FpsMode::Blend);

// Output frames for `refreshes` refreshes: the last one may be partly covered, so the video
// ends less than one frame after the sound.
int64_t OutputFrameCount(int64_t refreshes, FrameRate in, FrameRate out);

// out = the weighted mix of `count` pictures of 32-bit pixels (four 8-bit channels each),
// rounded to nearest.
void BlendPictures(const uint32_t* const* pictures, const uint32_t* weights, int count,
                   uint32_t* out, int pixels);
