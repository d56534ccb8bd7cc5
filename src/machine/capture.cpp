// The capture output's hook: frames at each move of the virtual clock.
#include "machine/capture.h"

#include "machine/retrace_clock.h"
#include "machine/transport_run.h"
#include "machine/video.h"

namespace {

CaptureOutput* Output = nullptr;
int64_t NextFrame = 0;
uint8_t Pixels[64000];
uint8_t Dac[768];

}  // namespace

void SetCaptureOutput(CaptureOutput* output) {
    Output = output;
}

CaptureOutput* ActiveCaptureOutput() {
    return Output;
}

void ResetCapture() {
    NextFrame = 0;
}

void CaptureFramesUpToClock() {
    if (Output == nullptr) return;
    // A capture that starts at a later moment (--start-at) numbers its frames from there.
    int64_t first = FirstRecordedRefresh();
    if (first == INT64_MAX) return;
    int64_t last = ClockTicks() / RefreshPeriodTicks() - first;
    for (; NextFrame <= last; ++NextFrame) {
        CurrentPicture(Pixels, Dac);
        Output->Frame(NextFrame, Pixels, Dac);
    }
}
