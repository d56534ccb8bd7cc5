// The scene timeline: five scenes in order, each a frame loop that ends on a music position,
// with stages inside the title scenes that switch on the position or the row.
#pragma once
#include <cstdint>

#include "music/kit.h"

extern int16_t SceneStage;
extern int16_t FrameCounter;

// One stage test: advances SceneStage from k to k + 1 when it holds.
struct StageTest {
    enum class Kind { RowAtLeast, PositionEquals };
    Kind kind;
    uint16_t value;
};

// Runs a scene's stage tests in order; test k acts only when SceneStage equals k, and sees the
// stage as the previous test left it, so one poll can advance several stages.
void RunStageTests(const StageTest* tests, int count, const ModuleInfo& info);

// Scenes 1 to 5 in order; returns after the fifth scene's tear-down.
void RunTimeline();

// A line in the diagnostic log when a scene or stage begins, with the music's position and row.
void LogTimelineEvent(const char* what, int scene, int stage);
