// The host's window (SDL video), run by the process's main thread while the program runs on
// its own.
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
// Pumps events, shows or hides the picture as the program asks and presents the newest frame at
// every host refresh, until `program_done` is set or the display goes away.
void RunHostLoop(const std::atomic<bool>& program_done);
// Destroys the window and quits SDL.
void CloseHostWindow();
// The display went away under the window (on X11: the connection to the server was lost).
bool HostDisplayLost();

// Writes the host's presentation figures to the diagnostic log (at the end of a windowed run).
void LogHostFigures();

// Frees what SDL keeps for the calling thread; the program's thread calls it as it ends.
void ReleaseProgramThreadState();

// With SDL on X11: protocol errors become exit requests instead of ending the process.
void InstallX11ErrorHandler();
// A lost X connection becomes an exit request and X11ConnectionLost(), instead of Xlib's exit():
// WatchX11ConnectionLoss before SDL starts, KeepXlibFromExiting for each display SDL opens.
void WatchX11ConnectionLoss();
void KeepXlibFromExiting(void* display);
bool X11ConnectionLost();
// Runs step(data) on the host thread; a lost connection ends it there and then, since SDL waits
// for a window's map and unmap (XIfEvent) in ways a dead connection never ends. False when it
// was ended so. The step must hold no object with a destructor across its SDL calls.
bool RunGuardedFromX11Loss(void (*step)(void*), void* data);
template <class Step>
bool GuardedFromX11Loss(Step& step) {
    return RunGuardedFromX11Loss([](void* s) { (*static_cast<Step*>(s))(); }, &step);
}

// The X display behind a window (nullptr off X11), and a round trip that collects its errors.
struct SDL_Window;
void* X11DisplayOf(SDL_Window* window);
void SyncX11Display(void* display);
