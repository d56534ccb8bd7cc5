/*
 * Draws three text scenes over one looping animation, paced by the music. Each pass reads a frame
 * into BufA, adds what the current stage calls for, blurs it, averages it into BufB and shows
 * BufB. The frame is then counted and the music polled, so a new stage first shows in the next
 * pass. Scene 2 takes over the stream, frame count and average that scene 1 leaves open, so it has
 * to follow scene 1, while scene 5 opens and closes its own stream.
 */
#include "scenes/title.h"

#include "machine/dos.h"
#include "machine/memory.h"
#include "media/anim.h"
#include "music/music.h"
#include "render/bigtext.h"
#include "render/buffers.h"
#include "render/noise.h"
#include "render/palette.h"
#include "scenes/stage.h"

namespace {
constexpr uint16_t TitleSlot = 1;
constexpr PString TitleStream = PStr("epilli.zr7");
constexpr PString MusicModuleName = PStr("gaggu.zr7");
constexpr int LoopFrames = 40;

// The top of the grey ramp that RunScene1 loads at entries 128 to 191. Scenes 2 and 5 have their
// grey ramp at 0 to 63, hence the other white.
constexpr uint8_t Scene1White = 191;
constexpr uint8_t GreyWhite = 63;

struct PlacedText {
    int16_t x;
    int16_t y;
    PString text;
};

constexpr PlacedText Scene1Texts[3] = {
    {10, 60, PStr("VUR")},
    {10, 100, PStr("presents")},
    {10, 140, PStr("VUR Kelvas 5")},
};
constexpr PlacedText Scene2Texts[3] = {
    {30, 140, PStr("Rontsen")},
    {50, 160, PStr("hirmuty\x94t")},
    {10, 180, PStr("(ja hirmuy\x94t)")},
};
constexpr PlacedText Scene5Texts[5] = {
    {10, 100, PStr("Kelvas")},         {10, 120, PStr("- E pillerien")},
    {10, 140, PStr("markkinoinnin")},  {10, 160, PStr("t\x84rkein")},
    {10, 180, PStr("kohderyhm\x84.")},
};

// A row test ignores the position, so it relies on the test before it: row 16 counts only once
// position 1 has been seen.
constexpr StageTest Scene1Stages[4] = {
    {StageTest::Kind::RowAtLeast, 32},
    {StageTest::Kind::PositionEquals, 1},
    {StageTest::Kind::RowAtLeast, 16},
    {StageTest::Kind::RowAtLeast, 32},
};
constexpr StageTest Scene2Stages[2] = {
    {StageTest::Kind::PositionEquals, 3},
    {StageTest::Kind::RowAtLeast, 32},
};
constexpr StageTest Scene5Stages[1] = {
    {StageTest::Kind::RowAtLeast, 58},
};

void DrawText(const PlacedText& t, uint8_t colour) {
    DrawBigText(t.x, t.y, t.text, BufA, colour, 0);
}

void OpenTitleStream() {
    OpenAnim(TitleStream, TitleSlot);
    ReadAnimPalette(TitleSlot);
}

// The stream holds a loop of 40 frames; after the 40th it is read again from the start.
void CountFrameAndReopen() {
    ++FrameCounter;
    if (FrameCounter == LoopFrames) {
        // The slot is closed before the same slot is opened again for the next loop.
        CloseAnim(TitleSlot);
        OpenTitleStream();
        FrameCounter = 0;
    }
}

void SmoothAndShow() {
    BlurBuffer(BufA);
    AverageInto(BufA, BufB);
    CopyBuffer(BufB, ScreenSegment);
}

void DrawScene1() {
    ReadAnimFrame(BufA, TitleSlot);
    // Noise goes in before the texts, since it fills pixels of value 0 and the letters are then
    // drawn on top. Stage 1 brings the noise, and stages 2, 3 and 4 bring texts 0, 1 and 2.
    if (SceneStage >= 1) AddNoise(BufA);
    for (int t = 0; t < 3; ++t) {
        if (SceneStage >= t + 2) DrawText(Scene1Texts[t], Scene1White);
    }
    SmoothAndShow();
}

// Polls the music, runs the stage tests and logs a stage that changed.
void PollAndAdvance(const StageTest* tests, int count, int scene) {
    PollMusic();
    int16_t before = SceneStage;
    RunStageTests(tests, count, *MusicInfo);
    // Logs the stage reached, once, even when a single poll passed several stages.
    if (SceneStage != before) LogTimelineEvent("stage", scene, SceneStage);
}
}  // namespace

void DrawScene1Pass() {
    DrawScene1();
}

void RunScene1() {
    OpenTitleStream();
    for (int i = 0; i < 64; ++i) SetDacEntry(i, i, 0, 0);
    // AddNoise writes 64 plus a draw from 24, that is 64 to 87, which falls in the dark part of
    // this green ramp.
    for (int i = 0; i < 64; ++i) SetDacEntry(64 + i, 0, i, 0);
    for (int i = 0; i < 64; ++i) SetDacEntry(128 + i, i, i, i);
    FrameCounter = 0;
    SceneStage = 0;
    StartMusic(MusicModuleName);
    LogTimelineEvent("scene", 1, SceneStage);
    do {
        DrawScene1();
        CountFrameAndReopen();
        PollAndAdvance(Scene1Stages, 4, 1);
    } while (MusicInfo->Position != 2);
}

void RunScene2() {
    // Scene 1 hands over without a tear-down: the stream, the frame count and the running
    // average carry on, and only the red ramp turns grey.
    SceneStage = 0;
    // Entries 64 to 191 keep scene 1's green and grey ramps, so what remains of its noise and
    // texts in the running average keeps its colours.
    for (int i = 0; i < 64; ++i) SetDacEntry(i, i, i, i);
    LogTimelineEvent("scene", 2, SceneStage);
    do {
        ReadAnimFrame(BufA, TitleSlot);
        if (SceneStage >= 1) {
            DrawText(Scene2Texts[0], GreyWhite);
            DrawText(Scene2Texts[1], GreyWhite);
        }
        if (SceneStage >= 2) DrawText(Scene2Texts[2], GreyWhite);
        SmoothAndShow();
        CountFrameAndReopen();
        PollAndAdvance(Scene2Stages, 2, 2);
    } while (MusicInfo->Position != 4);
    ClearBuffer(ScreenSegment);
    CloseAnim(TitleSlot);
}

void RunScene5() {
    OpenTitleStream();
    for (int i = 0; i < 64; ++i) SetDacEntry(i, i, i, i);
    // The fade starts from the grey ramp the registers show; the rest of WorkPalette is black
    // already, as the previous fade-out left it.
    for (int k = 0; k < 192; ++k) WorkPalette[k] = static_cast<uint8_t>(k / 3);
    FrameCounter = 0;
    SceneStage = 0;
    // Scene 3 used BufB for its revealed texture, which would otherwise show through in the
    // running average.
    ClearBuffer(BufB);
    LogTimelineEvent("scene", 5, SceneStage);
    do {
        ReadAnimFrame(BufA, TitleSlot);
        for (const PlacedText& t : Scene5Texts) DrawText(t, GreyWhite);
        SmoothAndShow();
        CountFrameAndReopen();
        if (SceneStage >= 1) {
            // Eight steps a frame bring the top level of 63 to zero within eight frames, as 8 * 8
            // = 64. Further passes change nothing, because FadeOutStep stops each byte at zero.
            for (int pass = 0; pass < 8; ++pass) FadeOutStep();
        }
        PollAndAdvance(Scene5Stages, 1, 5);
    } while (MusicInfo->Position != 11);
    ClearBuffer(ScreenSegment);
    CloseAnim(TitleSlot);
    LogTimelineEvent("end", 5, SceneStage);
}
