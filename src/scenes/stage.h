// The stage rule the title scenes share, and the counters the scenes keep: stages inside a
// scene switch on the music's position or row.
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

// A line in the diagnostic log when a scene or stage begins, with the music's position and row.
void LogTimelineEvent(const char* what, int scene, int stage);
