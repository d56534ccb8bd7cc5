// What a viewer does with the running demo: pause, seek, loop. The demo is deterministic on the
// virtual clock, so any moment is reached by running the demo again from its start on the
// virtual clock, without presenting, up to that moment, then going on in real time from there.
//
// A host calls the requests from its own thread (keys in the window, the page's keys); the
// program's thread takes them at its next service point. Times are the demo's own: seconds of
// the emulated clock since the program started, the same times `--record` numbers its frames by.
#pragma once
#include <cstdint>

// Space: the picture holds and the sound stops (with a ramp of a few ms, so no click) until
// resumed; the clock carries on from the same moment, with no jump.
void TogglePause();
bool Paused();
// The program is held by a pause now (it takes a pause at its next wait, within a refresh).
bool Holding();

// Left / Right: seek by `seconds` from the moment shown now (clamped to the demo's start; a seek
// past the end ends the demo as its end would, or starts it again when looping).
void SeekBy(double seconds);
// An absolute seek to `seconds`.
void SeekTo(double seconds);
// 1 to 5: the start of scene `scene`. Page Down: the next scene's start; Page Up: the start of
// the scene shown, or of the one before it when that start is less than 2 s ago.
void SeekToScene(int scene);
void SeekSceneBy(int step);
// Home: from the start.
void Restart();

// L: at its end the demo plays again from the start instead of ending.
void ToggleLooping();
bool Looping();

// For the host's overlay: the demo time shown now in seconds (the start of the refresh shown), the
// scene playing (0 before the first), and whether a seek is being run up to its moment.
double DemoSeconds();
int CurrentScene();
bool Seeking();
// When scene `scene` (1 to 5) began, in the demo's time, in the latest run that reached it; -1
// before any did.
double SceneStartSeconds(int scene);
// The first refresh that shows scene `scene` (1 to 5), the one --start-at sceneN starts from, in
// the latest run that reached it; -1 before any did.
int64_t SceneFirstRefresh(int scene);
