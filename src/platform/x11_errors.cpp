// An X protocol error (the window destroyed from outside, say) would reach Xlib's default
// handler, which ends the process on the spot: no closing line, the sound kit never closed.
// Here it becomes an exit request instead, and the run ends the Escape way.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/diag.h"
#include "platform/keys.h"
#include "platform/window.h"

namespace {
int HostXErrorHandler(Display*, XErrorEvent* event) {
    DiagnosticLog("X error %d on request %d: taken as an exit request",
                  static_cast<int>(event->error_code), static_cast<int>(event->request_code));
    QueueExitRequest();
    return 0;
}
}  // namespace

void InstallX11ErrorHandler() { XSetErrorHandler(HostXErrorHandler); }

void* X11DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

void SyncX11Display(void* display) { XSync(static_cast<Display*>(display), False); }
