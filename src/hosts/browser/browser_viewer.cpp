// The viewer's keys on the page reach the demo's transport through these; the page keeps the
// volume and mute itself, as a gain on its audio output.
#include <emscripten/emscripten.h>

#include "machine/transport.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE void k5_toggle_pause() {
    TogglePause();
}
EMSCRIPTEN_KEEPALIVE void k5_seek_by(double seconds) {
    SeekBy(seconds);
}
EMSCRIPTEN_KEEPALIVE void k5_seek_to(double seconds) {
    SeekTo(seconds);
}
EMSCRIPTEN_KEEPALIVE void k5_seek_to_scene(int scene) {
    SeekToScene(scene);
}
EMSCRIPTEN_KEEPALIVE void k5_seek_scene_by(int step) {
    SeekSceneBy(step);
}
EMSCRIPTEN_KEEPALIVE void k5_restart() {
    Restart();
}
EMSCRIPTEN_KEEPALIVE void k5_toggle_looping() {
    ToggleLooping();
}

// For window.kelvas5 and the page's tests.
EMSCRIPTEN_KEEPALIVE int k5_paused() {
    return Paused() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int k5_looping() {
    return Looping() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE double k5_demo_seconds() {
    return DemoSeconds();
}
EMSCRIPTEN_KEEPALIVE int k5_current_scene() {
    return CurrentScene();
}
EMSCRIPTEN_KEEPALIVE int k5_seeking() {
    return Seeking() ? 1 : 0;
}
// When scene `scene` began in the latest run that reached it (-1: none did): the seek bar's
// marks, from the page's survey of the timeline.
EMSCRIPTEN_KEEPALIVE double k5_scene_start_seconds(int scene) {
    return SceneStartSeconds(scene);
}

}  // extern "C"
