/*
 * Turns a texture over a still backdrop until the music reaches position 8. BufE holds the whole
 * texture and BufF one byte per texel naming the frame in which it appears; texels now due are
 * copied into BufB. Rotozoom draws BufB into BufA, which is laid over a fresh copy of BufD in BufC
 * and then shown.
 */
#include "scenes/rotozoom_scene.h"

#include "machine/memory.h"
#include "machine/transport_run.h"
#include "media/anim.h"
#include "media/pcx.h"
#include "music/music.h"
#include "render/buffers.h"
#include "render/palette.h"
#include "render/rotozoom.h"
#include "render/trig.h"
#include "scenes/stage.h"

uint8_t RotoAngle = 0;
uint8_t RotoPhase = 0;
uint16_t RevealLevel = 0;

namespace {
constexpr uint16_t BackdropSlot = 1;
constexpr uint16_t TextureZoom = 320;
constexpr uint16_t RevealFrames = 128;
constexpr uint16_t RevealLimit = 256;

// The backdrop's raw bytes hold two half-frames, each row stored from the half's right edge
// to its left edge.
void ReadBackdropHalves() {
    // The left half comes first in the stream: a row's byte 0 lands at column 159 and byte 159 at
    // column 0. The second half runs from column 319 down to 160.
    uint8_t* d = SegmentBytes(BufD);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 160; ++x) d[320 * y + 159 - x] = ReadAnimByte(BackdropSlot);
    }
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 160; ++x) d[320 * y + 319 - x] = ReadAnimByte(BackdropSlot);
    }
}

void RevealTexels() {
    const uint8_t* order = SegmentBytes(BufF);
    const uint8_t* texture = SegmentBytes(BufE);
    uint8_t* revealed = SegmentBytes(BufB);
    const uint8_t level = static_cast<uint8_t>(RevealLevel);
    for (int k = 0; k < 65536; ++k) {
        if (order[k] == level) revealed[k] = texture[k];
    }
}
}  // namespace

void DrawScene3Frame() {
    // From frame 128 on the scan is skipped, so texels with order bytes of 128 and up keep the
    // zero BufB was cleared to.
    if (RevealLevel < RevealFrames) RevealTexels();
    // The products can pass 16 bits: 256 * 380 = 97280 wraps to 31744, the same place in a texture
    // that repeats every 65536 units. DrawScene4Frame overwrites SinTable, so this scene has to
    // run before it.
    Rotozoom(static_cast<uint16_t>(SinTable[RotoPhase] * 380),
             static_cast<uint16_t>(CosTable[RotoPhase] * 560), TextureZoom, RotoAngle, BufB, BufA);
    RotoAngle = static_cast<uint8_t>(RotoAngle + 2);
    RotoPhase = static_cast<uint8_t>(RotoPhase + 1);
    if (RevealLevel < RevealLimit) ++RevealLevel;
    CopyBuffer(BufD, BufC);
    OverlayNonZero(BufA, BufC);
    CopyBuffer(BufC, ScreenSegment);
}

void RunScene3() {
    LogTimelineEvent("scene", 3, 0);
    LoadPcx(PStr("tarpo.zr7"), BufE, 256, 256);
    OpenAnim(PStr("sulvake.zr7"), BackdropSlot);
    for (int e = 0; e < 256; ++e) SetDacEntry(e, 0, 0, 0);
    ReadAnimFrame(BufD, BackdropSlot);
    ReadBackdropHalves();
    CopyBuffer(BufD, ScreenSegment);
    FadeIn(25);
    CloseAnim(BackdropSlot);
    LoadPcx(PStr("mirvel.zr7"), BufF, 256, 256);
    ClearBuffer(BufB);
    RotoAngle = 0;
    RotoPhase = 0;
    RevealLevel = 0;
    LogTimelineEvent("wait", 3, 0);
    WaitForPosition(5);
    LogTimelineEvent("frames", 3, 0);
    do {
        DrawScene3Frame();
        WaitRetrace();
        PollMusic();
    } while (MusicInfo->Position != 8);
    LogTimelineEvent("fade-out", 3, 0);
    FadeOut(5);
}

namespace {
const ProgramStateReset RotozoomBack([] {
    RotoAngle = 0;
    RotoPhase = 0;
    RevealLevel = 0;
});
}  // namespace
