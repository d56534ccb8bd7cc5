// The palettes in memory and their way to the DAC.
#include "render/palette.h"

#include "machine/timer.h"
#include "machine/transport_run.h"
#include "machine/video.h"

uint8_t WorkPalette[768] = {};
uint8_t TargetPalette[768] = {};

namespace {

constexpr int kFadeSteps = 64;

void ShowWorkPalette() {
    for (int e = 0; e < 256; ++e) {
        SetDacEntry(static_cast<uint8_t>(e), WorkPalette[3 * e], WorkPalette[3 * e + 1],
                    WorkPalette[3 * e + 2]);
    }
}

}  // namespace

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    DacWriteIndex(index);
    DacWriteData(red);
    DacWriteData(green);
    DacWriteData(blue);
    ServicePoint();
}

// A fade only ever raises a component, so a colour already brighter than its goal stays.
void FadeIn(uint16_t delayMs) {
    for (int step = 0; step < kFadeSteps; ++step) {
        for (int k = 0; k < 768; ++k) {
            if (WorkPalette[k] < TargetPalette[k]) ++WorkPalette[k];
        }
        ShowWorkPalette();
        DelayMs(delayMs);
    }
}

void FadeOutStep() {
    for (int k = 0; k < 768; ++k) {
        if (WorkPalette[k] > 0) --WorkPalette[k];
    }
    ShowWorkPalette();
}

void FadeOut(uint16_t delayMs) {
    for (int step = 0; step < kFadeSteps; ++step) {
        FadeOutStep();
        DelayMs(delayMs);
    }
}

// The index goes out before every entry, so the upload does not lean on the DAC's own
// increment after each third data write.
void UploadTargetPalette() {
    for (int e = 0; e < 256; ++e) {
        DacWriteIndex(static_cast<uint8_t>(e));
        DacWriteData(TargetPalette[3 * e]);
        DacWriteData(TargetPalette[3 * e + 1]);
        DacWriteData(TargetPalette[3 * e + 2]);
    }
    ServicePoint();
}

namespace {
const ProgramStateReset PalettesBack([] {
    std::fill(std::begin(WorkPalette), std::end(WorkPalette), 0);
    std::fill(std::begin(TargetPalette), std::end(TargetPalette), 0);
});
}  // namespace
