#include "hosts/capture/video_budget.h"

#include <algorithm>

namespace {

// Our converted frames in flight: enough to keep the workers busy and carry the encoder over a
// moment in which the demo's thread is not scheduled (20 at 1080p), 5 at 2160p.
constexpr int64_t InFlightBudget = 48 << 20;

// libx264 (0.164, preset medium: ref 3, bframes 3, weightp 2, subme 7) per frame pixel, as
// measured at 2880x2160: a frame in the look-ahead (picture and its half-size planes) 3.1
// bytes, a reconstructed frame with its half-pel planes 5.15 bytes, each thread context's
// weighted-prediction buffers 2.1 bytes.
constexpr double LookaheadFrame = 3.1;
constexpr double ReconFrame = 5.15;
constexpr double ThreadBuffers = 2.1;
constexpr int Lookahead = 40;
constexpr int BFrames = 3;
constexpr int References = 3;
// Above this, slices instead of frame threads. 1080p with frame threads needs about 600 MB of it.
constexpr int64_t X264Budget = 768ll << 20;
// With slices: the look-ahead gets what is left of this once the references and the threads'
// buffers are counted, at least a few frames more than the B-frames need.
constexpr int64_t X264SlicedBudget = 320ll << 20;
constexpr int MinLookahead = BFrames + 2;
constexpr int MaxSlices = 8;  // more slices cost bits and buy little at these sizes

}  // namespace

PipelineShape PlanPipeline(int64_t frame_bytes, int cores) {
    PipelineShape shape;
    // A few workers are enough: the encoder needs the cores.
    int workers = std::clamp((cores + 2) / 4, 1, 4);
    int frames = static_cast<int>(std::clamp<int64_t>(InFlightBudget / std::max<int64_t>(frame_bytes, 1), 2, 32));
    shape.workers = std::clamp(frames - 1, 1, workers);
    shape.frames_in_flight = std::max(frames, shape.workers + 1);
    return shape;
}

X264Threading PlanX264Threading(int width, int height, int cores) {
    const double pixels = static_cast<double>(width) * height;
    X264Threading plan;
    // x264's own choice: 1.5 frame threads per core.
    const int frame_threads = std::max(1, cores * 3 / 2);
    plan.estimate_bytes = static_cast<int64_t>(
        pixels * (LookaheadFrame * (Lookahead + BFrames + frame_threads) +
                  ReconFrame * (References + 2 + frame_threads) + ThreadBuffers * frame_threads));
    if (plan.estimate_bytes <= X264Budget) return plan;
    plan.sliced = true;
    plan.threads = std::clamp(cores, 1, MaxSlices);
    const double fixed = pixels * (ReconFrame * (References + 2) + ThreadBuffers * plan.threads);
    const int fits = static_cast<int>((X264SlicedBudget - fixed) / (pixels * LookaheadFrame)) - BFrames;
    plan.lookahead = std::clamp(fits, MinLookahead, Lookahead);
    plan.estimate_bytes = static_cast<int64_t>(
        fixed + pixels * LookaheadFrame * (plan.lookahead + BFrames));
    return plan;
}
