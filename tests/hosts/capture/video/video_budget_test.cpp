// What runs at once follows the frame's size: memory stays bounded at large sizes, and 1080p
// keeps the encoder's fastest threading.
#include <gtest/gtest.h>

#include "hosts/capture/video_budget.h"

namespace {

constexpr int64_t Yuv(int w, int h) { return int64_t{w} * h * 3 / 2; }
constexpr int64_t Bgr0(int w, int h) { return int64_t{w} * h * 4; }

TEST(VideoBudget, FramesInFlightFollowTheFrameSize) {
    struct Case {
        int64_t frame_bytes;
        int cores;
        int workers;
        int frames;
    };
    const Case cases[] = {
        {Yuv(320, 200), 15, 4, 32},     // tiny frames: the count's own cap
        {Yuv(1440, 1080), 15, 4, 21},   // 49 MB
        {Yuv(2880, 2160), 15, 4, 5},    // 47 MB
        {Bgr0(2880, 2160), 15, 1, 2},   // one frame converted while one is encoded
        {Yuv(1440, 1080), 2, 1, 21},    // few cores: one worker
        {Bgr0(8192, 8192), 64, 1, 2},   // never fewer than a frame each side
    };
    for (const Case& c : cases) {
        PipelineShape shape = PlanPipeline(c.frame_bytes, c.cores);
        EXPECT_EQ(shape.workers, c.workers) << c.frame_bytes;
        EXPECT_EQ(shape.frames_in_flight, c.frames) << c.frame_bytes;
        EXPECT_GT(shape.frames_in_flight, shape.workers);
        if (c.frames > 2) {
            EXPECT_LE(shape.frames_in_flight * c.frame_bytes, 48 << 20);
        }
    }
}

TEST(VideoBudget, X264SlicesAndShortensItsLookaheadOnlyAboveTheBudget) {
    X264Threading hd = PlanX264Threading(1440, 1080, 15);
    EXPECT_FALSE(hd.sliced);
    EXPECT_EQ(hd.threads, 0);
    EXPECT_EQ(hd.lookahead, 40);

    X264Threading mid = PlanX264Threading(1920, 1440, 15);
    X264Threading uhd = PlanX264Threading(2880, 2160, 15);
    for (const X264Threading& t : {mid, uhd}) {
        EXPECT_TRUE(t.sliced);
        EXPECT_GE(t.threads, 1);
        EXPECT_LE(t.threads, 8);
        EXPECT_GE(t.lookahead, 5);  // more than the B-frames need
        EXPECT_LT(t.estimate_bytes, int64_t{512} << 20);
    }
    EXPECT_GT(mid.lookahead, uhd.lookahead);
    // One core: still slices of one thread, not x264's automatic count.
    EXPECT_EQ(PlanX264Threading(2880, 2160, 1).threads, 1);
}

}  // namespace
