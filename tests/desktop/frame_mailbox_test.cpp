// The window's intake: it takes each latched frame once, a screenshot's copy leaves the window
// its next frame, and a new run (its latches counted from 1 again) is taken in too.
#include "hosts/desktop/frame_mailbox.h"

#include <gtest/gtest.h>

#include "machine/host.h"
#include "machine/video.h"

namespace {

class FrameMailbox : public testing::Test {
protected:
    void SetUp() override {
        ResetPlatform();
        ClearFrameMailbox();
    }
    void TearDown() override { ClearFrameMailbox(); }
};

TEST_F(FrameMailbox, TakesEachLatchOnceAndACopyTakesNothing) {
    DisplayFrame window;
    window.sequence = 0;
    FeedFrameMailbox();
    EXPECT_FALSE(TakeNewerFrame(window)) << "nothing latched yet";
    LatchFrame();
    FeedFrameMailbox();
    ASSERT_TRUE(TakeNewerFrame(window));
    EXPECT_EQ(window.sequence, 1u);
    FeedFrameMailbox();
    EXPECT_FALSE(TakeNewerFrame(window)) << "the same latch twice";

    // F12 copies the newest frame aside; the window still takes it as its next.
    LatchFrame();
    FeedFrameMailbox();
    DisplayFrame shot;
    CopyMailboxFrame(shot);
    EXPECT_EQ(shot.sequence, 2u);
    ASSERT_TRUE(TakeNewerFrame(window));
    EXPECT_EQ(window.sequence, 2u);
    EXPECT_EQ(MailboxSequence(), 2u);
}

TEST_F(FrameMailbox, ANewRunsFirstLatchIsTakenIn) {
    DisplayFrame window;
    for (int i = 0; i < 3; ++i) LatchFrame();
    FeedFrameMailbox();
    ASSERT_TRUE(TakeNewerFrame(window));
    ASSERT_EQ(window.sequence, 3u);
    ResetPlatform();
    LatchFrame();
    FeedFrameMailbox();
    ASSERT_TRUE(TakeNewerFrame(window));
    EXPECT_EQ(window.sequence, 1u);
}

TEST_F(FrameMailbox, APostedFrameIsTakenWhole) {
    DisplayFrame posted;
    posted.pixels[DisplayPixels - 1] = 7;
    posted.dac[767] = 63;
    posted.open = true;
    posted.sequence = 9;
    PostFrame(posted);
    DisplayFrame window;
    ASSERT_TRUE(TakeNewerFrame(window));
    EXPECT_EQ(window.pixels[DisplayPixels - 1], 7);
    EXPECT_EQ(window.dac[767], 63);
    EXPECT_TRUE(window.open);
    EXPECT_EQ(window.sequence, 9u);
}

}  // namespace
