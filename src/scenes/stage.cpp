/*
 * Moves a scene from stage to stage by comparing the music's row or position with a table of
 * tests, and logs scene events with the music's place at that moment.
 */
#include "scenes/stage.h"

#include <cstring>

#include "machine/diag.h"
#include "machine/transport_run.h"
#include "music/music.h"

int16_t SceneStage = 0;
int16_t FrameCounter = 0;

void RunStageTests(const StageTest* tests, int count, const ModuleInfo& info) {
    for (int k = 0; k < count; ++k) {
        // SceneStage is read afresh for every k. With Scene1Stages at stage 1, position 1 and row
        // 40, tests 1, 2 and 3 all hold in turn and one call ends at stage 4.
        if (SceneStage != k) continue;
        const StageTest& test = tests[k];
        bool holds = test.kind == StageTest::Kind::RowAtLeast ? info.Row >= test.value
                                                              : info.Position == test.value;
        if (holds) SceneStage = static_cast<int16_t>(k + 1);
    }
}

void LogTimelineEvent(const char* what, int scene, int stage) {
    // This comes before the diagnostics check, so a scene start is noted even with logging off.
    if (std::strcmp(what, "scene") == 0) NoteSceneStart(scene);
    if (!DiagnosticsEnabled()) return;
    int position = MusicInfo ? MusicInfo->Position : -1;
    int row = MusicInfo ? MusicInfo->Row : -1;
    DiagnosticLog("%s scene=%d stage=%d position=%d row=%d", what, scene, stage, position, row);
}

namespace {
const ProgramStateReset StageBack([] {
    SceneStage = 0;
    FrameCounter = 0;
});
}  // namespace
