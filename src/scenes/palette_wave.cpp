#include "scenes/palette_wave.h"

#include <cmath>
#include <numbers>

#include "machine/dos.h"
#include "machine/transport_run.h"
#include "media/anim.h"
#include "music/music.h"
#include "render/bigtext.h"
#include "render/buffers.h"
#include "render/palette.h"
#include "render/trig.h"
#include "scenes/stage.h"

uint8_t WavePhase = 0;

namespace {
constexpr uint16_t PictureSlot = 1;

struct OutlineCopy {
    int16_t x;
    int16_t y;
    uint8_t colour;
};
// The two colour-0 copies come last, so the letters are colour 0 edged with 255 on their
// upper left and lower right.
constexpr OutlineCopy TitleCopies[4] = {{11, 9, 255}, {14, 12, 255}, {12, 10, 0}, {13, 11, 0}};
constexpr PString Title = PStr("VUR KELVAS 5");
constexpr uint8_t TitleSpacing = 10;

// Entry i of the shown palette takes entry W[i] of the picture's own; entry 0 stays.
void RemapPalette(const int16_t* w) {
    for (int c = 0; c < 3; ++c) {
        for (int i = 1; i < 256; ++i) TargetPalette[3 * i + c] = WorkPalette[3 * w[i] + c];
    }
}
}  // namespace

void BuildWaveTable(uint8_t phase, int16_t table[256]) {
    const double pi = std::numbers::pi;
    double d = 400.0 * std::sin(phase * pi / 128.0) + 556.0 + 256.0;
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<int16_t>(std::round(255.0 * std::sin(i * pi / d)));
    }
}

void DrawScene4Frame() {
    // The wave table lives in SinTable's storage; no later scene reads the trig tables.
    BuildWaveTable(WavePhase, SinTable);
    WavePhase = static_cast<uint8_t>(WavePhase + 1);
    RemapPalette(SinTable);
    UploadTargetPalette();
}

void RunScene4() {
    LogTimelineEvent("scene", 4, 0);
    for (int e = 0; e < 256; ++e) SetDacEntry(e, 0, 0, 0);
    OpenAnim(PStr("kroop.zr7"), PictureSlot);
    ReadAnimFrame(BufA, PictureSlot);
    CloseAnim(PictureSlot);
    WavePhase = 0;
    for (const OutlineCopy& copy : TitleCopies) {
        DrawBigText(copy.x, copy.y, Title, BufA, copy.colour, TitleSpacing);
    }
    CopyBuffer(BufA, ScreenSegment);
    FadeIn(25);
    LogTimelineEvent("loop", 4, 0);
    do {
        DrawScene4Frame();
        PollMusic();
    } while (MusicInfo->Position != 10);
    LogTimelineEvent("fade-out", 4, 0);
    FadeOut(40);
}

namespace {
const ProgramStateReset PhaseBack([] { WavePhase = 0; });
}  // namespace
