// X11's errors and a lost connection for the window (x11_errors.cpp): protocol errors and a
// lost connection become exit requests instead of ending the process, and every SDL video call
// of the window runs guarded, so a lost connection ends the call where it is.
#pragma once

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
