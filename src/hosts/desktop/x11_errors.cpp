// Xlib's default handlers end the process on the spot: a protocol error (the window destroyed
// from outside, say) in _XDefaultError, a lost connection (the server gone, the window killed
// with xkill, which closes the connection) in exit() from the host thread while the program's
// thread still reads the picture. Here a protocol error becomes an exit request, and a lost
// connection stops the host loop, so the run ends the Escape way with its exit path. Within a
// guarded step the I/O handler does not return into Xlib but jumps out of the step, as classic
// X clients do; elsewhere it returns and the exit handler (libX11 1.7) keeps Xlib from ending
// the process.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>

#include <atomic>
#include <csetjmp>

#include "hosts/desktop/x11_errors.h"
#include "hosts/shared/process.h"
#include "machine/diag.h"
#include "machine/keys.h"

namespace {
std::atomic<bool> ConnectionLost{false};
std::jmp_buf* ResumeAt = nullptr;  // the guarded step's, set and read on its thread alone
pthread_t ResumeThread;

int HostXErrorHandler(Display*, XErrorEvent* event) {
    DiagnosticLog("X error %d on request %d: taken as an exit request",
                  static_cast<int>(event->error_code), static_cast<int>(event->request_code));
    QueueExitRequest();
    return 0;
}

void NoteConnectionLost() {
    if (!ConnectionLost.exchange(true)) DiagnosticLog("X connection lost");
    QueueExitRequest();
}

// Called first on a lost connection; Xlib's own would print two lines of its own and, before
// libX11 1.7, end the process.
int HostXIOErrorHandler(Display*) {
    NoteConnectionLost();
    if (ResumeAt != nullptr && pthread_equal(pthread_self(), ResumeThread)) {
        std::jmp_buf* target = ResumeAt;
        ResumeAt = nullptr;
        std::longjmp(*target, 1);
    }
    return 0;
}

// Called next, for the display it is set on: returning leaves the connection marked broken,
// and every later call on it returns at once instead of ending the process.
void HostXIOErrorExit(Display*, void*) {
    NoteConnectionLost();
}
}  // namespace

void InstallX11ErrorHandler() {
    XSetErrorHandler(HostXErrorHandler);
}

void WatchX11ConnectionLoss() {
    ConnectionLost.store(false);
    XSetIOErrorHandler(HostXIOErrorHandler);
}

void KeepXlibFromExiting(void* display) {
    if (display != nullptr) {
        XSetIOErrorExitHandler(static_cast<Display*>(display), HostXIOErrorExit, nullptr);
    }
}

bool X11ConnectionLost() {
    return ConnectionLost.load();
}

bool RunGuardedFromX11Loss(void (*step)(void*), void* data) {
    std::jmp_buf* outer = ResumeAt;
    std::jmp_buf here;
    if (setjmp(here) != 0) {
        ResumeAt = outer;
        return false;
    }
    ResumeThread = pthread_self();
    ResumeAt = &here;
    try {
        step(data);
    } catch (...) {
        ResumeAt = outer;
        throw;
    }
    ResumeAt = outer;
    return true;
}

void* X11DisplayOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
}

void SyncX11Display(void* display) {
    DisplayCall round_trip;
    XSync(static_cast<Display*>(display), False);
}
