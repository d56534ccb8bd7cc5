#include "hosts/desktop/present_schedule.h"

#include <algorithm>

Intake TakeInFrame(const PresentSchedule& schedule, uint64_t previous, uint64_t sequence,
                   bool same_picture) {
    Intake intake;
    intake.schedule = schedule;
    bool counting = schedule.shown_sequence != NothingShown;
    if (!counting) return intake;
    // Frames replaced before they were presented (or even taken in).
    intake.dropped = static_cast<int64_t>(sequence - previous - 1);
    if (schedule.shown_sequence != previous) ++intake.dropped;
    if (same_picture) {
        // Nothing new to show: the window keeps its picture.
        intake.schedule.shown_sequence = sequence;
        intake.unchanged = true;
    }
    return intake;
}

PresentPlan PlanPresent(const PresentTiming& timing, const PresentSchedule& schedule,
                        uint64_t frame_sequence, int64_t frame_latched_ns, bool redraw,
                        int64_t now_ns) {
    PresentPlan plan;
    bool pending = frame_sequence != schedule.shown_sequence || redraw;
    int64_t slot_ns = std::max(schedule.next_slot_ns, frame_latched_ns + timing.injected_ns);
    if (pending && now_ns >= slot_ns) {
        plan.present = true;
        int64_t ready_ns = std::max(schedule.next_slot_ns, frame_latched_ns);
        plan.late = now_ns - ready_ns > timing.period_ns;
        return plan;
    }
    plan.deadline_ns = now_ns + PumpIntervalNs;
    if (pending) plan.deadline_ns = std::min(plan.deadline_ns, slot_ns);
    return plan;
}

PresentOutcome AfterPresent(const PresentTiming& timing, const PresentSchedule& schedule,
                            uint64_t frame_sequence, bool drawn, int64_t start_ns, int64_t end_ns) {
    PresentOutcome outcome;
    outcome.schedule = schedule;
    if (drawn) outcome.schedule.shown_sequence = frame_sequence;
    const int64_t period_ns = timing.period_ns;
    int64_t& next = outcome.schedule.next_slot_ns;
    if (end_ns - start_ns >= timing.blocked_ns) {
        // Vsync paces: the next present waits for the next blank by itself.
        outcome.blocked = true;
        next = end_ns + period_ns / 2;
    } else if (timing.rate_known) {
        next = std::max(schedule.next_slot_ns + period_ns, start_ns + period_ns / 2);
    } else {
        // No display refresh to keep to (a virtual display): each frame goes out as soon as it
        // is latched, and the next no sooner than half a refresh on.
        next = start_ns + period_ns / 2;
    }
    return outcome;
}
