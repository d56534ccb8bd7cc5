// The window's present scheduler: which frames are presented, which count as dropped or
// unchanged, and when the next present is due, on displays whose rate is known or not, with
// and without vsync.
#include "hosts/desktop/present_schedule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t Ms = 1000000;
constexpr int64_t Period60 = 1000000000LL / 60;  // a 60 Hz display
constexpr int64_t Emulated = 14268000;           // about the emulated 70 Hz, when unknown

PresentTiming Known() {
    return PresentTiming{Period60, true, Period60 / 4, 0};
}
PresentTiming Unknown() {
    return PresentTiming{Emulated, false, INT64_MAX, 0};
}

TEST(PresentSchedule, TakingInAFrame) {
    struct Case {
        const char* name;
        uint64_t shown, previous, sequence;
        bool same;
        int64_t dropped;
        bool unchanged;
        uint64_t shown_after;
    };
    const Case cases[] = {
        {"the next frame after one shown", 5, 5, 6, false, 0, false, 5},
        {"the next frame after one still waiting", 4, 5, 6, false, 1, false, 4},
        {"frames latched between two steps", 5, 5, 9, false, 3, false, 5},
        {"a frame skipped while the previous waited", 4, 5, 9, false, 4, false, 4},
        // Paused: every latch is the picture on screen; it counts as shown, not presented.
        {"a still frame while paused", 5, 5, 6, true, 0, true, 6},
        // The picture was just shown: nothing counts yet, and even an equal picture is new.
        {"nothing shown yet", NothingShown, 5, 9, true, 0, false, NothingShown},
    };
    for (const Case& c : cases) {
        PresentSchedule schedule{c.shown, 0};
        Intake intake = TakeInFrame(schedule, c.previous, c.sequence, c.same);
        EXPECT_EQ(intake.dropped, c.dropped) << c.name;
        EXPECT_EQ(intake.unchanged, c.unchanged) << c.name;
        EXPECT_EQ(intake.schedule.shown_sequence, c.shown_after) << c.name;
    }
}

TEST(PresentSchedule, WhetherToPresentNow) {
    const int64_t now = 1000 * Ms;
    struct Case {
        const char* name;
        PresentTiming timing;
        uint64_t shown;
        int64_t next_slot, latched;
        bool redraw;
        bool present, late;
        int64_t deadline;  // when not presenting
    };
    PresentTiming injected = Unknown();
    injected.injected_ns = 3 * Ms;
    const Case cases[] = {
        {"a new frame, its slot passed", Known(), 5, now - Ms, now - 2 * Ms, false, true, false, 0},
        {"a new frame before its slot", Known(), 5, now + 5 * Ms, now - Ms, false, false, false,
         now + 5 * Ms},
        {"the window lost its contents", Known(), 6, now - Ms, now - 30 * Ms, true, true, false, 0},
        // Nothing new: the next look is the event pump's.
        {"the frame shown, nothing to redraw", Known(), 6, now - Ms, now - Ms, false, false, false,
         now + PumpIntervalNs},
        {"the picture just shown", Unknown(), NothingShown, 0, 0, false, true, true, 0},
        {"a frame ready over a refresh ago", Known(), 5, now - 20 * Ms, now - 40 * Ms, false, true,
         true, 0},
        {"a frame ready within a refresh", Unknown(), 5, now - 30 * Ms, now - 10 * Ms, false, true,
         false, 0},
        // The test hook holds each frame back, and the wait is until then.
        {"a frame held back by the test hook", injected, 5, 0, now - Ms, false, false, false,
         now + 2 * Ms},
        {"a frame held back, then due", injected, 5, 0, now - 3 * Ms, false, true, false, 0},
    };
    for (const Case& c : cases) {
        PresentSchedule schedule{c.shown, c.next_slot};
        PresentPlan plan = PlanPresent(c.timing, schedule, 6, c.latched, c.redraw, now);
        EXPECT_EQ(plan.present, c.present) << c.name;
        if (c.present) {
            EXPECT_EQ(plan.late, c.late) << c.name;
        } else {
            EXPECT_EQ(plan.deadline_ns, c.deadline) << c.name;
        }
    }
}

TEST(PresentSchedule, TheSlotAfterAPresent) {
    const int64_t start = 1000 * Ms;
    struct Case {
        const char* name;
        PresentTiming timing;
        int64_t next_slot, took;
        bool blocked;
        int64_t next;
    };
    const Case cases[] = {
        // Vsync blocked the present: the next blank paces the next one.
        {"a present vsync held", Known(), start - Ms, 12 * Ms, true,
         start + 12 * Ms + Period60 / 2},
        // A known rate without blocking (a software renderer): one present per slot of its grid.
        {"on the display's grid", Known(), start - Ms, Ms / 10, false, start - Ms + Period60},
        {"after a pause, a fresh grid", Known(), start - 500 * Ms, Ms / 10, false,
         start + Period60 / 2},
        // Unknown rate: as soon as the next frame comes, but half a refresh on at the soonest.
        {"the rate unknown", Unknown(), start - Ms, Ms / 10, false, start + Emulated / 2},
        // The scaler's pixels have no vsync: however long a present takes, it did not block.
        {"a slow present of the scaler", Unknown(), start - Ms, 40 * Ms, false,
         start + Emulated / 2},
    };
    for (const Case& c : cases) {
        PresentSchedule schedule{5, c.next_slot};
        PresentOutcome outcome = AfterPresent(c.timing, schedule, 6, true, start, start + c.took);
        EXPECT_EQ(outcome.blocked, c.blocked) << c.name;
        EXPECT_EQ(outcome.schedule.next_slot_ns, c.next) << c.name;
        EXPECT_EQ(outcome.schedule.shown_sequence, 6u) << c.name;
    }
}

// The X server still has both shared images: the frame is not drawn and stays due, and once it
// is drawn the still frames after it (equal to it) are not presented again. A frame taken as
// shown before it was drawn would leave the window on the picture before it.
TEST(PresentSchedule, AFrameThatWaitedForASharedImage) {
    PresentTiming timing = Unknown();
    int64_t now = 1000 * Ms;
    PresentSchedule schedule{6, 0};
    Intake intake = TakeInFrame(schedule, 6, 7, false);
    schedule = intake.schedule;
    ASSERT_TRUE(PlanPresent(timing, schedule, 7, now, false, now).present);
    // Busy: no present went out; a step later the same frame is due still.
    now += ImagesBusyRetryNs;
    PresentPlan again = PlanPresent(timing, schedule, 7, now - ImagesBusyRetryNs, false, now);
    ASSERT_TRUE(again.present);
    schedule = AfterPresent(timing, schedule, 7, true, now, now + Ms).schedule;
    EXPECT_EQ(schedule.shown_sequence, 7u);
    // The demo is paused on that picture: the frames after it are unchanged and not presented.
    intake = TakeInFrame(schedule, 7, 8, true);
    EXPECT_TRUE(intake.unchanged);
    EXPECT_EQ(intake.dropped, 0);
    EXPECT_FALSE(
        PlanPresent(timing, intake.schedule, 8, now + 14 * Ms, false, now + 20 * Ms).present);
    // Nothing reached the window's pixels (no surface yet): the frame stays due.
    PresentSchedule nothing = AfterPresent(timing, schedule, 9, false, now, now + Ms).schedule;
    EXPECT_EQ(nothing.shown_sequence, 7u);
}

}  // namespace
