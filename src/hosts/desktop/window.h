// The desktop host's window (SDL's video), run by the process's main thread while the program
// runs on its own; host.cpp opens it, runs its loop and closes it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "hosts/desktop/desktop_options.h"

// Starts SDL's video and makes the window (hidden until mode 13h) and its renderer. False when
// there is none: *error left empty when there is no display (no video driver but SDL's dummy
// and offscreen ones, which count only when SDL_VIDEODRIVER names them), else the reason.
bool OpenHostWindow(const DesktopOptions& options, const std::string& screenshot_dir,
                    std::string* error);
// One step of the window at `now_ns` (MonotonicNs): pumps the events, shows or hides the picture
// as the program asks, takes in the newest frame and presents it when its slot has come.
// Returns when the next step is due (now_ns: at once); a wake-up (WakeHost) may bring it
// sooner. On X11 it must run guarded (GuardedFromX11Loss).
int64_t HostStep(int64_t now_ns);
// Steps the window and waits for each step's deadline or a wake-up, guarded, until
// `program_done` is set or the display goes away; then hides the picture.
void RunHostLoop(const std::atomic<bool>& program_done);
// Waits for the screenshots asked for, destroys the window and quits SDL.
void CloseHostWindow();
// The display went away under the window (on X11: the connection to the server was lost).
bool HostDisplayLost();

// Writes the host's presentation figures to the diagnostic log (at the end of a windowed run).
void LogHostFigures();

// Frees what SDL keeps for the calling thread; the program's thread calls it as it ends.
void ReleaseProgramThreadState();
