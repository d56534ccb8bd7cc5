// The two palettes in memory, the single-register write, the fades and the whole upload.
#pragma once
#include <cstdint>

extern uint8_t WorkPalette[768];
extern uint8_t TargetPalette[768];

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void FadeIn(uint16_t delayMs);
void FadeOut(uint16_t delayMs);
// One step of FadeOut without its delay: every non-zero byte of WorkPalette down by one, then
// all 256 entries to the DAC.
void FadeOutStep();
void UploadTargetPalette();
