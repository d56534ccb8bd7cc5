/*
 * Maps output video frames onto display refreshes when the two rates differ, and mixes pixels by
 * the resulting weights. Both rates become whole numbers on one common time scale, so every
 * boundary is exact and no drift builds up over a long run. Frame k covers the time from k to k +
 * 1 frame lengths; the other functions derive from that span which refreshes it touches, how many
 * must exist first and how many frames a run gives.
 */
#include "hosts/capture/frame_blend.h"

#include <algorithm>

namespace {

// Time in units of 1 / (in.numerator x out.numerator) s, where a refresh lasts
// in.denominator x out.numerator and an output frame out.denominator x in.numerator.
struct Units {
    __int128 refresh;
    __int128 frame;
};

Units UnitsOf(FrameRate in, FrameRate out) {
    return Units{static_cast<__int128>(in.denominator) * out.numerator,
                 static_cast<__int128>(out.denominator) * in.numerator};
}

}  // namespace

std::vector<BlendPart> BlendParts(int64_t k, FrameRate in, FrameRate out, int64_t refreshes,
                                  FpsMode mode) {
    if (mode == FpsMode::Nearest) {
        if (refreshes <= 0) return {};
        // The frame count rounds up, so the last frame's middle can lie past the end: at 3 to 2
        // per second, 5 refreshes give 4 frames, and frame 3 would pick refresh 5 but gets 4.
        return {{std::min(MiddleRefresh(k, in, out), refreshes - 1), WholeWeight}};
    }
    Units u = UnitsOf(in, out);
    __int128 start = k * u.frame;
    __int128 end = std::min<__int128>((k + 1) * u.frame, refreshes * u.refresh);
    std::vector<BlendPart> parts;
    if (end <= start) return parts;
    __int128 total = end - start;
    int64_t first = static_cast<int64_t>(start / u.refresh);
    // The end is exclusive: a frame ending right on a refresh boundary must not take in the next
    // refresh.
    int64_t last = static_cast<int64_t>((end - 1) / u.refresh);
    // Largest remainders: the weights in 1/65536 sum to exactly 65536.
    std::vector<__int128> remainders;
    uint32_t given = 0;
    for (int64_t i = first; i <= last; ++i) {
        __int128 from = std::max<__int128>(start, i * u.refresh);
        __int128 to = std::min<__int128>(end, (i + 1) * u.refresh);
        __int128 scaled = (to - from) * WholeWeight;
        parts.push_back({i, static_cast<uint32_t>(scaled / total)});
        remainders.push_back(scaled % total);
        given += parts.back().weight;
    }
    // Each division drops less than one unit, so fewer units are missing than there are parts, and
    // the -1 keeps a part from getting two. At 3 to 2 per second, frame 0 gets 43690 and 21845,
    // and the missing unit makes the first 43691.
    while (given < WholeWeight) {
        size_t best = static_cast<size_t>(std::max_element(remainders.begin(), remainders.end()) -
                                          remainders.begin());
        ++parts[best].weight;
        remainders[best] = -1;
        ++given;
    }
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const BlendPart& p) { return p.weight == 0; }),
                parts.end());
    return parts;
}

int64_t MiddleRefresh(int64_t k, FrameRate in, FrameRate out) {
    Units u = UnitsOf(in, out);
    return static_cast<int64_t>((2 * k + 1) * u.frame / (2 * u.refresh));
}

int64_t FirstRefresh(int64_t k, FrameRate in, FrameRate out, FpsMode mode) {
    if (mode == FpsMode::Nearest) return MiddleRefresh(k, in, out);
    Units u = UnitsOf(in, out);
    return static_cast<int64_t>(k * u.frame / u.refresh);
}

int64_t RefreshesNeeded(int64_t k, FrameRate in, FrameRate out, FpsMode mode) {
    if (mode == FpsMode::Nearest) return MiddleRefresh(k, in, out) + 1;
    Units u = UnitsOf(in, out);
    return static_cast<int64_t>(((k + 1) * u.frame + u.refresh - 1) / u.refresh);
}

int64_t OutputFrameCount(int64_t refreshes, FrameRate in, FrameRate out) {
    Units u = UnitsOf(in, out);
    return static_cast<int64_t>((refreshes * u.refresh + u.frame - 1) / u.frame);
}

void BlendPictures(const uint32_t* const* pictures, const uint32_t* weights, int count,
                   uint32_t* out, int pixels) {
    for (int p = 0; p < pixels; ++p) {
        // Starting at half rounds to nearest. With weights that sum to 65536, a channel peaks at
        // 255 * 65536 + 32768, which fits 32 bits.
        uint32_t c[4] = {WholeWeight / 2, WholeWeight / 2, WholeWeight / 2, WholeWeight / 2};
        for (int i = 0; i < count; ++i) {
            uint32_t v = pictures[i][p];
            uint32_t w = weights[i];
            c[0] += (v & 0xFF) * w;
            c[1] += ((v >> 8) & 0xFF) * w;
            c[2] += ((v >> 16) & 0xFF) * w;
            c[3] += (v >> 24) * w;
        }
        out[p] = (c[0] >> 16) | ((c[1] >> 16) << 8) | ((c[2] >> 16) << 16) | ((c[3] >> 16) << 24);
    }
}
