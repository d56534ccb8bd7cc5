/*
 * Runs the five scenes one after another on the caller's thread.
 */
#include "control/timeline.h"

#include "scenes/palette_wave.h"
#include "scenes/rotozoom_scene.h"
#include "scenes/title.h"

void RunTimeline() {
    RunScene1();
    RunScene2();
    RunScene3();
    RunScene4();
    RunScene5();
}
