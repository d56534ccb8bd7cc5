#include "hosts/desktop/x11_pixels.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "hosts/shared/process.h"
#include "machine/diag.h"
#include "machine/retrace_clock.h"
#include "machine/timer.h"

namespace {

// An image the server has not handed back after this long is taken back anyway (at worst one
// frame then tears), so a lost completion cannot stop the picture.
constexpr int64_t GiveUpWaitingNs = 1000000000;

struct SharedImage {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool busy = false;  // sent, its completion not yet seen
    int64_t sent_ns = 0;
    bool blank = true;      // never sent: the first present sends all of it
    bool attached = false;  // the server maps it too
    bool marked = false;    // its removal asked for (it goes once no one maps it)
};

Display* XDisplay = nullptr;
Window XWindow = 0;
Visual* XVisual = nullptr;
int XDepth = 0;
GC Context = nullptr;
int CompletionType = -1;
WindowPixelFormat Format;
SharedImage Images[2];
SharedImage* Acquired = nullptr;

bool AttachFailed = false;
bool TrapInstalled = false;
XErrorHandler SavedHandler = nullptr;
int TrapAttachError(Display*, XErrorEvent*) {
    AttachFailed = true;
    return 0;
}

// The server can map our memory only when it runs on this machine.
bool LocalDisplay(Display* display) {
    const char* name = DisplayString(display);
    if (name == nullptr) return false;
    return name[0] == ':' || name[0] == '/' || std::strncmp(name, "unix:", 5) == 0;
}

bool ChannelShift(unsigned long mask, int* shift) {
    if (mask == 0) return false;
    int s = 0;
    while (((mask >> s) & 1) == 0) ++s;
    *shift = s;
    return mask >> s == 0xFF;
}

void FreeImage(SharedImage& shared, bool display_lost) {
    if (shared.image == nullptr) return;
    if (shared.attached && !display_lost) XShmDetach(XDisplay, &shared.segment);
    if (!shared.marked) shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    shared.image->data = nullptr;  // the shared memory is not XDestroyImage's to free
    XDestroyImage(shared.image);
    shmdt(shared.segment.shmaddr);
    shared = SharedImage{};
}

// Every step is recorded in `shared` before the next X call: a connection lost in one jumps
// out of the host's step, and CloseX11Pixels then frees what was made.
bool MakeImage(SharedImage& shared, int w, int h) {
    FreeImage(shared, false);
    // The image keeps a pointer to its segment's record: that is `shared.segment` itself.
    XShmSegmentInfo& segment = shared.segment;
    segment = XShmSegmentInfo{};
    XImage* image =
        XShmCreateImage(XDisplay, XVisual, static_cast<unsigned>(XDepth), ZPixmap, nullptr,
                        &segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (image == nullptr) return false;
    size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(h);
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* memory =
        segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (memory == reinterpret_cast<void*>(-1)) {
        if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        shared = SharedImage{};
        return false;
    }
    segment.shmaddr = static_cast<char*>(memory);
    segment.readOnly = True;
    image->data = segment.shmaddr;
    shared.image = image;
    // A server that cannot map it (another user's, a container's) says so with an error, which
    // is trapped here instead of ending the run as an X error otherwise does.
    DisplayCall round_trip;
    XSync(XDisplay, False);
    AttachFailed = false;
    TrapInstalled = true;
    SavedHandler = XSetErrorHandler(TrapAttachError);
    shared.attached = XShmAttach(XDisplay, &shared.segment) != 0;
    XSync(XDisplay, False);
    XSetErrorHandler(SavedHandler);
    TrapInstalled = false;
    // Marked for removal once both sides hold it: it goes when both have let go, however we end.
    shmctl(shared.segment.shmid, IPC_RMID, nullptr);
    shared.marked = true;
    if (!shared.attached || AttachFailed) {
        shared.attached = false;
        FreeImage(shared, false);
        return false;
    }
    shared.blank = true;
    return true;
}

}  // namespace

bool OpenX11Pixels(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    if (!LocalDisplay(display) || !XShmQueryExtension(display)) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return false;
    Visual* visual = attributes.visual;
    WindowPixelFormat format;
    // SDL's windows on Xvfb get a DirectColor visual, whose colour map is the identity.
    if (visual == nullptr || (visual->c_class != TrueColor && visual->c_class != DirectColor) ||
        !ChannelShift(visual->red_mask, &format.red_shift) ||
        !ChannelShift(visual->green_mask, &format.green_shift) ||
        !ChannelShift(visual->blue_mask, &format.blue_shift)) {
        return false;
    }
    // The spare byte of a 24-bit visual is padding; a 32-bit visual's is opaque alpha.
    format.opaque =
        attributes.depth == 32
            ? ~static_cast<uint32_t>(visual->red_mask | visual->green_mask | visual->blue_mask)
            : 0;
    XDisplay = display;
    XWindow = info.info.x11.window;
    XVisual = visual;
    XDepth = attributes.depth;
    Format = format;
    // A trial image: the pixel size and the attach are known only once one is made.
    if (!MakeImage(Images[0], 1, 1) || Images[0].image->bits_per_pixel != 32) {
        FreeImage(Images[0], false);
        XDisplay = nullptr;
        return false;
    }
    FreeImage(Images[0], false);
    Context = XCreateGC(XDisplay, XWindow, 0, nullptr);
    CompletionType = XShmGetEventBase(XDisplay) + ShmCompletion;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

bool X11PixelsOpen() {
    return XDisplay != nullptr;
}

void CloseX11Pixels(bool display_lost) {
    if (XDisplay == nullptr) return;
    // A connection lost while an attach was tried left the trap in place.
    if (TrapInstalled) XSetErrorHandler(SavedHandler);
    TrapInstalled = false;
    for (SharedImage& shared : Images) FreeImage(shared, display_lost);
    // On a lost connection Xlib sends nothing more, but still frees the GC's own memory.
    if (Context != nullptr) XFreeGC(XDisplay, Context);
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    Context = nullptr;
    Acquired = nullptr;
    XDisplay = nullptr;
}

bool AcquireX11Pixels(int w, int h, WindowPixels& out) {
    if (XDisplay == nullptr || w <= 0 || h <= 0) return false;
    int64_t now_ns = MonotonicNs();
    for (SharedImage& shared : Images) {
        if (shared.busy && now_ns - shared.sent_ns > GiveUpWaitingNs) {
            DiagnosticLog(
                "window: no completion from the X server in 1 s; the image is taken back");
            shared.busy = false;
        }
    }
    SharedImage* pick = nullptr;
    for (SharedImage& shared : Images) {
        if (shared.busy) continue;
        // One of the right size first: the other may be about to be made again.
        if (shared.image != nullptr && shared.image->width == w && shared.image->height == h) {
            pick = &shared;
            break;
        }
        if (pick == nullptr) pick = &shared;
    }
    if (pick == nullptr) return false;
    if (pick->image == nullptr || pick->image->width != w || pick->image->height != h) {
        if (!MakeImage(*pick, w, h)) return false;
    }
    Acquired = pick;
    out.pixels = reinterpret_cast<uint32_t*>(pick->image->data);
    out.w = w;
    out.h = h;
    out.pitch_pixels = pick->image->bytes_per_line / 4;
    out.format = Format;
    out.blank = pick->blank;
    return true;
}

void PresentX11Pixels(const SDL_Rect& rect) {
    SharedImage* shared = Acquired;
    Acquired = nullptr;
    if (shared == nullptr || XDisplay == nullptr) return;
    int x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    if (shared->blank) {
        x = 0;
        y = 0;
        w = shared->image->width;
        h = shared->image->height;
    }
    XShmPutImage(XDisplay, XWindow, Context, shared->image, x, y, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), True);
    XFlush(XDisplay);
    shared->busy = true;
    shared->sent_ns = MonotonicNs();
    shared->blank = false;
}

void NoteX11Event(const SDL_SysWMmsg& message) {
    if (XDisplay == nullptr || message.subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = message.msg.x11.event;
    if (event.type != CompletionType) return;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (SharedImage& shared : Images) {
        if (shared.image != nullptr && shared.segment.shmseg == done.shmseg) shared.busy = false;
    }
}
