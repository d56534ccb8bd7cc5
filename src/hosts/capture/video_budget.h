// How much of the export runs at once, chosen from the frame's size so that memory stays
// bounded at large sizes: our own frames in flight and workers, and libx264's threading.
#pragma once
#include <cstdint>

// Our side: converted frames waiting for the encoder, and the workers that make them.
struct PipelineShape {
    int workers = 1;
    int frames_in_flight = 2;  // submitted but not yet encoded, at most
};

// `frame_bytes` is one encoder frame's size; `cores` the processors the process may use.
PipelineShape PlanPipeline(int64_t frame_bytes, int cores);

// libx264's threading. With frame threads (its default) every thread holds a frame being
// encoded, a reconstructed frame and its own buffers, and the look-ahead holds 40 more: about
// 2.7 GB at 2880x2160 on 15 cores. Above a budget the encoder works on one frame at a time in
// slices instead and looks ahead fewer frames; the coding tools stay those of the preset.
struct X264Threading {
    bool sliced = false;
    int threads = 0;     // 0: x264's own choice (frame threads)
    int lookahead = 40;  // rc-lookahead (preset medium's 40 unless sliced)
    int64_t estimate_bytes = 0;
};

X264Threading PlanX264Threading(int width, int height, int cores);
