// The VGA as the demo drives it: mode switches, the DAC's ports and the service point at which
// the program's picture reaches the display and queued keys reach the keyboard hook.
#include "machine/video.h"

#include <algorithm>
#include <cstring>

#include "machine/diag.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/memory.h"
#include "machine/retrace_clock.h"
#include "machine/runtime.h"
#include "machine/trace.h"
#include "machine/transport_run.h"

// The BIOS loads this on every switch to mode 13h: the CGA colours, a grey ramp, then nine rings
// of 24 hues going blue, magenta, red, yellow, green, cyan (three brightnesses, each saturated,
// pale and pastel), then black.
// clang-format off
const uint8_t VgaDefaultPalette[768] = {
    // 0-15: the sixteen CGA colours.
    0, 0, 0, 0, 0, 42, 0, 42, 0, 0, 42, 42,
    42, 0, 0, 42, 0, 42, 42, 21, 0, 42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63,
    63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
    // 16-31: a grey ramp.
    0, 0, 0, 5, 5, 5, 8, 8, 8, 11, 11, 11,
    14, 14, 14, 17, 17, 17, 20, 20, 20, 24, 24, 24,
    28, 28, 28, 32, 32, 32, 36, 36, 36, 40, 40, 40,
    45, 45, 45, 50, 50, 50, 56, 56, 56, 63, 63, 63,
    // 32-55: bright, saturated hues, levels 0, 16, 31, 47, 63.
    0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0, 63,
    63, 0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16,
    63, 0, 0, 63, 16, 0, 63, 31, 0, 63, 47, 0,
    63, 63, 0, 47, 63, 0, 31, 63, 0, 16, 63, 0,
    0, 63, 0, 0, 63, 16, 0, 63, 31, 0, 63, 47,
    0, 63, 63, 0, 47, 63, 0, 31, 63, 0, 16, 63,
    // 56-79: bright, pale hues, levels 31, 39, 47, 55, 63.
    31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31, 63,
    63, 31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39,
    63, 31, 31, 63, 39, 31, 63, 47, 31, 63, 55, 31,
    63, 63, 31, 55, 63, 31, 47, 63, 31, 39, 63, 31,
    31, 63, 31, 31, 63, 39, 31, 63, 47, 31, 63, 55,
    31, 63, 63, 31, 55, 63, 31, 47, 63, 31, 39, 63,
    // 80-103: bright, pastel hues, levels 45, 49, 54, 58, 63.
    45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45, 63,
    63, 45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49,
    63, 45, 45, 63, 49, 45, 63, 54, 45, 63, 58, 45,
    63, 63, 45, 58, 63, 45, 54, 63, 45, 49, 63, 45,
    45, 63, 45, 45, 63, 49, 45, 63, 54, 45, 63, 58,
    45, 63, 63, 45, 58, 63, 45, 54, 63, 45, 49, 63,
    // 104-127: medium, saturated hues, levels 0, 7, 14, 21, 28.
    0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0, 28,
    28, 0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7,
    28, 0, 0, 28, 7, 0, 28, 14, 0, 28, 21, 0,
    28, 28, 0, 21, 28, 0, 14, 28, 0, 7, 28, 0,
    0, 28, 0, 0, 28, 7, 0, 28, 14, 0, 28, 21,
    0, 28, 28, 0, 21, 28, 0, 14, 28, 0, 7, 28,
    // 128-151: medium, pale hues, levels 14, 17, 21, 24, 28.
    14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14, 28,
    28, 14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17,
    28, 14, 14, 28, 17, 14, 28, 21, 14, 28, 24, 14,
    28, 28, 14, 24, 28, 14, 21, 28, 14, 17, 28, 14,
    14, 28, 14, 14, 28, 17, 14, 28, 21, 14, 28, 24,
    14, 28, 28, 14, 24, 28, 14, 21, 28, 14, 17, 28,
    // 152-175: medium, pastel hues, levels 20, 22, 24, 26, 28.
    20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20, 28,
    28, 20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22,
    28, 20, 20, 28, 22, 20, 28, 24, 20, 28, 26, 20,
    28, 28, 20, 26, 28, 20, 24, 28, 20, 22, 28, 20,
    20, 28, 20, 20, 28, 22, 20, 28, 24, 20, 28, 26,
    20, 28, 28, 20, 26, 28, 20, 24, 28, 20, 22, 28,
    // 176-199: dark, saturated hues, levels 0, 4, 8, 12, 16.
    0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0, 16,
    16, 0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4,
    16, 0, 0, 16, 4, 0, 16, 8, 0, 16, 12, 0,
    16, 16, 0, 12, 16, 0, 8, 16, 0, 4, 16, 0,
    0, 16, 0, 0, 16, 4, 0, 16, 8, 0, 16, 12,
    0, 16, 16, 0, 12, 16, 0, 8, 16, 0, 4, 16,
    // 200-223: dark, pale hues, levels 8, 10, 12, 14, 16.
    8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8, 16,
    16, 8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10,
    16, 8, 8, 16, 10, 8, 16, 12, 8, 16, 14, 8,
    16, 16, 8, 14, 16, 8, 12, 16, 8, 10, 16, 8,
    8, 16, 8, 8, 16, 10, 8, 16, 12, 8, 16, 14,
    8, 16, 16, 8, 14, 16, 8, 12, 16, 8, 10, 16,
    // 224-247: dark, pastel hues, levels 11, 12, 13, 15, 16.
    11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11, 16,
    16, 11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12,
    16, 11, 11, 16, 12, 11, 16, 13, 11, 16, 15, 11,
    16, 16, 11, 15, 16, 11, 13, 16, 11, 12, 16, 11,
    11, 16, 11, 11, 16, 12, 11, 16, 13, 11, 16, 15,
    11, 16, 16, 11, 15, 16, 11, 13, 16, 11, 12, 16,
    // 248-255: black.
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

namespace {

constexpr int FrameBytes = 64000;

uint8_t Dac[768] = {};
uint8_t DacIndex = 0;
int DacComponent = 0;  // 0 red, 1 green, 2 blue of the register at DacIndex
bool PictureIsOpen = false;
// What the host was last told: a run towards a seek's moment tells it only of a change.
bool HostShowsPicture = false;

// The frame being handed to the host (the program's thread), and how many were handed.
DisplayFrame Handed;
uint64_t HandedCount = 0;
// A capture run: the next refresh to hand over, counted from the recording's first.
int64_t NextRecordedIndex = 0;

// The program's own record of refreshes latched and missed while the picture is open.
RefreshCounts Counts;
int64_t LastLatchedRefresh = -1;  // -1: the picture was closed at the last latch

}  // namespace

namespace {

// A host that does not answer within this long is not waited for longer.
constexpr int64_t PictureAnswerNs = 2000000000;
constexpr int64_t PicturePollNs = 1000000;

// The closing line must follow the picture's end: the program waits (through the host's one
// wait) until the host has hidden it.
void WaitUntilPictureGone() {
    int64_t give_up_ns = MonotonicNs() + PictureAnswerNs;
    for (int64_t now = MonotonicNs(); !Host().picture_settled() && now < give_up_ns;
         now = MonotonicNs()) {
        Host().wait_until(SteadyClockNs(std::min(now + PicturePollNs, give_up_ns)));
    }
}

}  // namespace

void SetVideoMode(uint8_t mode) {
    NotifyPlatformObserver("SetVideoMode", mode);
    if (mode == 0x13) {
        std::memset(SegmentBytes(ScreenSegment), 0, 65536);
        std::memcpy(Dac, VgaDefaultPalette, sizeof Dac);
        DacIndex = 0;
        DacComponent = 0;
        PictureIsOpen = true;
    } else {
        PictureIsOpen = false;
    }
    // The host sees the switch at once: the window opens, or is gone before the next line.
    // Before a seek's moment the picture on screen stays as it was.
    if (FastForwarding() && PictureIsOpen == HostShowsPicture) return;
    LatchFrame();
    HostShowsPicture = PictureIsOpen;
    Host().show_picture(PictureIsOpen);
    if (!PictureIsOpen) WaitUntilPictureGone();
}

void DacWriteIndex(uint8_t index) {
    DacIndex = index;
    DacComponent = 0;
}

void DacWriteData(uint8_t value) {
    // The DAC keeps six bits of each level.
    Dac[DacIndex * 3 + DacComponent] = value & 0x3F;
    if (++DacComponent == 3) {
        DacComponent = 0;
        NotifyPlatformObserver("DacLoad", DacIndex);
        ++DacIndex;
    }
}

const uint8_t* DacRegisters() {
    return Dac;
}

void ServicePoint() {
    if (NextLatchNs != INT64_MAX && MonotonicNs() >= NextLatchNs) LatchFrame();
    if (ServicePending.load(std::memory_order_acquire) != 0) DeliverQueuedKeys();
}

bool PictureOpen() {
    return PictureIsOpen;
}

void CurrentPicture(uint8_t* pixels, uint8_t* dac) {
    if (PictureIsOpen) {
        std::memcpy(pixels, SegmentBytes(ScreenSegment), FrameBytes);
        std::memcpy(dac, Dac, sizeof Dac);
    } else {
        std::memset(pixels, 0, FrameBytes);
        std::memset(dac, 0, sizeof Dac);
    }
}

namespace {

// The display's picture now, handed to the host as refresh `refresh` (capture: frame `index`).
void HandFrame(int64_t refresh, int64_t index) {
    CurrentPicture(Handed.pixels, Handed.dac);
    Handed.open = PictureIsOpen;
    Handed.refresh = refresh;
    Handed.index = index;
    Handed.sequence = ++HandedCount;
    Handed.latched_ns = MonotonicNs();
    HostStatus status = Host().frame_begun(Handed);
    if (!status.go_on) throw ProcessExit{status.code, std::move(status.report)};
}

}  // namespace

void LatchFrame() {
    if (!RealTimeRunning() || Host().frame_begun == nullptr) return;
    bool real = NextLatchNs != INT64_MAX;
    int64_t refresh = ClockTicks() / RefreshPeriodTicks();
    HandFrame(refresh, -1);
    if (!real) return;
    NextLatchNs = RefreshStartNs(refresh + 1);
    if (PictureIsOpen && LastLatchedRefresh >= 0 && refresh > LastLatchedRefresh) {
        int64_t gap = refresh - LastLatchedRefresh - 1;
        if (gap > 0) {
            Counts.missed += gap;
            Counts.longest_gap = std::max(Counts.longest_gap, gap);
            DiagnosticLog("refreshes missed: %lld before refresh %lld", static_cast<long long>(gap),
                          static_cast<long long>(refresh));
        }
    }
    if (PictureIsOpen && refresh != LastLatchedRefresh) ++Counts.latched;
    LastLatchedRefresh = PictureIsOpen ? refresh : -1;
}

void HandFramesUpToClock() {
    if (RealTimeRunning() || Host().frame_begun == nullptr) return;
    // A capture that starts at a later moment (--start-at) numbers its frames from there.
    int64_t first = FirstRecordedRefresh();
    if (first == INT64_MAX) return;
    int64_t last = ClockTicks() / RefreshPeriodTicks() - first;
    for (; NextRecordedIndex <= last; ++NextRecordedIndex) {
        HandFrame(first + NextRecordedIndex, NextRecordedIndex);
    }
}

RefreshCounts CurrentRefreshCounts() {
    return Counts;
}

void RestartVideo() {
    // The latched frame stays on screen until the seek's moment is reached.
    std::memset(Dac, 0, sizeof Dac);
    DacIndex = 0;
    DacComponent = 0;
    PictureIsOpen = false;
    LastLatchedRefresh = -1;
}

void ResetVideo() {
    std::memset(Dac, 0, sizeof Dac);
    DacIndex = 0;
    DacComponent = 0;
    PictureIsOpen = false;
    HostShowsPicture = false;
    Counts = RefreshCounts{};
    LastLatchedRefresh = -1;
    HandedCount = 0;
    NextRecordedIndex = 0;
}
