// The window's intake: it takes each frame posted once and keeps it while new ones come, a
// screenshot's copy leaves the window its next frame, and a new run (its frames counted from 1
// again) is taken in too.
#include "hosts/desktop/frame_mailbox.h"

#include <gtest/gtest.h>


namespace {

class FrameMailbox : public testing::Test {
protected:
    void SetUp() override {
        ClearFrameMailbox(&window);
    }
    void TearDown() override { ClearFrameMailbox(&window); }
    const DisplayFrame* window = nullptr;
};

DisplayFrame Posted(uint64_t sequence, uint8_t mark) {
    DisplayFrame frame;
    frame.pixels[DisplayPixels - 1] = mark;
    frame.dac[767] = mark;
    frame.open = true;
    frame.sequence = sequence;
    return frame;
}

TEST_F(FrameMailbox, TakesEachFrameOnceAndACopyTakesNothing) {
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->sequence, 0u);
    EXPECT_FALSE(TakeNewestFrame(&window)) << "nothing posted yet";
    PostFrame(Posted(1, 1));
    ASSERT_TRUE(TakeNewestFrame(&window));
    EXPECT_EQ(window->sequence, 1u);
    EXPECT_FALSE(TakeNewestFrame(&window)) << "the same frame twice";

    // F12 copies the newest frame aside; the window still takes it as its next.
    PostFrame(Posted(2, 2));
    DisplayFrame shot;
    CopyMailboxFrame(shot);
    EXPECT_EQ(shot.sequence, 2u);
    ASSERT_TRUE(TakeNewestFrame(&window));
    EXPECT_EQ(window->sequence, 2u);
    // Once taken, the copy is still the newest frame.
    CopyMailboxFrame(shot);
    EXPECT_EQ(shot.sequence, 2u);
    EXPECT_EQ(MailboxSequence(), 2u);
}

TEST_F(FrameMailbox, ANewRunsFirstFrameIsTakenIn) {
    for (uint64_t n = 1; n <= 3; ++n) PostFrame(Posted(n, static_cast<uint8_t>(n)));
    ASSERT_TRUE(TakeNewestFrame(&window));
    ASSERT_EQ(window->sequence, 3u);
    // The machine counts a new run's frames from 1 again.
    PostFrame(Posted(1, 9));
    ASSERT_TRUE(TakeNewestFrame(&window));
    EXPECT_EQ(window->sequence, 1u);
    EXPECT_EQ(window->pixels[DisplayPixels - 1], 9);
}

// The three buffers take turns: the frame the window holds is never written while frames are
// posted after it, and each take gives the newest whole.
TEST_F(FrameMailbox, TheWindowsFrameStaysAsPostsComeAfterIt) {
    PostFrame(Posted(1, 11));
    ASSERT_TRUE(TakeNewestFrame(&window));
    for (uint64_t n = 2; n < 6; ++n) {
        PostFrame(Posted(n, static_cast<uint8_t>(10 + n)));
        EXPECT_EQ(window->sequence, 1u) << n;
        EXPECT_EQ(window->pixels[DisplayPixels - 1], 11) << n;
        EXPECT_EQ(window->dac[767], 11) << n;
    }
    ASSERT_TRUE(TakeNewestFrame(&window));
    EXPECT_EQ(window->sequence, 5u);
    EXPECT_EQ(window->pixels[DisplayPixels - 1], 15);
    EXPECT_EQ(window->dac[767], 15);
    EXPECT_TRUE(window->open);
    PostFrame(Posted(6, 16));
    PostFrame(Posted(7, 17));
    EXPECT_EQ(window->pixels[DisplayPixels - 1], 15);
    ASSERT_TRUE(TakeNewestFrame(&window));
    EXPECT_EQ(window->sequence, 7u);
    EXPECT_EQ(window->pixels[DisplayPixels - 1], 17);
    EXPECT_FALSE(TakeNewestFrame(&window));
    EXPECT_EQ(window->sequence, 7u) << "a take with nothing new changed the frame";
}

}  // namespace
