// When the window presents, as plain functions of what it knows (the frame it took in, the frame
// on screen, the last present, the display's rate where known), so the rules are tested without
// a window. The window's step calls them in this order: TakeInFrame for a newer frame,
// PlanPresent, then AfterPresent once a present went out.
#pragma once
#include <cstdint>

// No frame on screen yet (the picture was just shown): every frame taken in is new.
inline constexpr uint64_t NothingShown = UINT64_MAX;

// Events are pumped at every frame and at least this often, so keys and the close button wait
// no longer; longer than a refresh, so a running demo wakes the window once a frame.
inline constexpr int64_t PumpIntervalNs = 20000000;
// Both shared images are still with the X server: its completion comes with the events, pumped
// again this soon.
inline constexpr int64_t ImagesBusyRetryNs = 1000000;

struct PresentTiming {
    int64_t period_ns = 0;    // the display's refresh, or the emulated one when it is unknown
    bool rate_known = false;  // the display said its rate
    // A present that took this long waited for the display's vsync (INT64_MAX: never, as with
    // the window surface, which has none).
    int64_t blocked_ns = INT64_MAX;
    // A test hook for the sync figures: each frame is presented this much later than it could
    // be (KELVAS5_PICTURE_DELAY_MS).
    int64_t injected_ns = 0;
};

// What the scheduler keeps from one step to the next.
struct PresentSchedule {
    uint64_t shown_sequence = NothingShown;  // the frame the window shows
    int64_t next_slot_ns = 0;                // no present before this
};

// A newer frame (`sequence`) replaced the one taken in before (`previous`): the frames between,
// and the previous one unless it was shown, were never presented (dropped; not counted before
// anything is shown). A frame whose picture equals the one on screen (`same_picture`) is not
// presented: it counts as shown, and as unchanged.
struct Intake {
    PresentSchedule schedule;
    int64_t dropped = 0;
    bool unchanged = false;
};
Intake TakeInFrame(const PresentSchedule& schedule, uint64_t previous, uint64_t sequence,
                   bool same_picture);

// Whether to present now: there is a frame not yet shown (`frame_sequence` and its hand-over
// time) or the window wants redrawing, and its slot has come. When not, `deadline_ns` is when to
// look again (events are pumped by then in any case).
struct PresentPlan {
    bool present = false;
    bool late = false;  // presenting more than a refresh after the frame was ready
    int64_t deadline_ns = 0;
};
PresentPlan PlanPresent(const PresentTiming& timing, const PresentSchedule& schedule,
                        uint64_t frame_sequence, int64_t frame_latched_ns, bool redraw,
                        int64_t now_ns);

// A present of `frame_sequence` that began at `start_ns` went out at `end_ns` (`drawn`: its
// frame reached the window's pixels): the frame shown and the next slot. Where vsync paces the
// presents (one blocked), the next may follow half a refresh on; where the display's rate is
// known the slots keep to its grid, one present a slot; else the next goes as soon as its frame
// comes, but no sooner than half a refresh on.
struct PresentOutcome {
    PresentSchedule schedule;
    bool blocked = false;  // the present waited for the display's vsync
};
PresentOutcome AfterPresent(const PresentTiming& timing, const PresentSchedule& schedule,
                            uint64_t frame_sequence, bool drawn, int64_t start_ns, int64_t end_ns);
