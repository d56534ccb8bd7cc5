#include "hosts/desktop/wayland_pixels.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/desktop/picture_handshake.h"
#include "machine/diag.h"
#include "machine/retrace_clock.h"
#include "presentation-time-client-protocol.h"

namespace {

// A frame callback that has not come after this long (a window hidden or covered, a compositor
// that skips them) no longer holds a picture back.
constexpr int64_t FrameCallbackPatienceNs = 250000000;
// A buffer the compositor has not handed back after this long is taken back anyway (at worst one
// frame then tears), so a lost release cannot stop the picture.
constexpr int64_t GiveUpWaitingNs = 1000000000;

struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int w = 0;
    int h = 0;
    int scale = 1;
    bool held = false;  // with the compositor, its release not yet seen
    bool blank = true;  // never drawn: its borders are drawn and all of it sent the first time
    int64_t sent_ns = 0;
    int64_t latched_ns = -1;  // the frame it shows, where the host said so
};

// One presentation feedback: the latch of the frame its commit showed.
struct Feedback {
    struct wp_presentation_feedback* proxy = nullptr;
    int64_t latched_ns = -1;
    int64_t committed_ns = 0;
    Feedback* next = nullptr;  // the list of those not yet answered
};

SDL_Window* SdlWindow = nullptr;
wl_display* WlDisplay = nullptr;
wl_surface* WlSurface = nullptr;         // SDL's
wl_surface* WlSurfaceOnQueue = nullptr;  // a wrapper: frame callbacks come to our queue
wl_event_queue* Queue = nullptr;
wl_registry* Registry = nullptr;
wl_shm* Shm = nullptr;
wp_presentation* Presentation = nullptr;
clockid_t PresentationClock = CLOCK_MONOTONIC;
int StopFd = -1;
std::thread Reader;

// Guards what follows: the reader thread's handlers and the host's calls both change it.
std::mutex Lock;
Buffer Buffers[3];
Buffer* Acquired = nullptr;
Buffer* Queued = nullptr;  // presented while a frame callback was outstanding
SDL_Rect QueuedDamage{};
Buffer* LastPresented = nullptr;
Buffer* LastCommitted = nullptr;   // the compositor may show it until another replaces it
Feedback* LastFeedback = nullptr;  // the feedback of the last commit, until answered
Feedback* Pending = nullptr;
wl_callback* FrameCallback = nullptr;
// Callbacks no longer waited for. Only their own handler (or the close, once the reader has
// stopped) destroys them: the reader may be about to hand one in.
std::vector<wl_callback*> Abandoned;
int64_t FrameAskedNs = 0;
int SurfaceScale = 1;
bool HostWaitsForBuffer = false;
int64_t Commits = 0;
int64_t Waited = 0;  // presents that waited for a frame callback
int64_t Presented = 0;
int64_t Discarded = 0;
int64_t CommitToShownNs = 0;  // summed over the pictures presented

int64_t ClockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void Unlink(Feedback* feedback) {
    for (Feedback** link = &Pending; *link != nullptr; link = &(*link)->next) {
        if (*link == feedback) {
            *link = feedback->next;
            break;
        }
    }
    if (LastFeedback == feedback) LastFeedback = nullptr;
    wp_presentation_feedback_destroy(feedback->proxy);
    delete feedback;
}

void FeedbackSyncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}

void FeedbackPresented(void* data, struct wp_presentation_feedback*, uint32_t sec_hi,
                       uint32_t sec_lo, uint32_t nsec, uint32_t refresh_ns, uint32_t, uint32_t,
                       uint32_t) {
    std::lock_guard<std::mutex> guard(Lock);
    auto* feedback = static_cast<Feedback*>(data);
    ++Presented;
    int64_t shown_clock_ns =
        static_cast<int64_t>((static_cast<uint64_t>(sec_hi) << 32 | sec_lo) * 1000000000ULL) + nsec;
    // On the host's clock: the compositor's may be another (CLOCK_MONOTONIC_RAW).
    int64_t shown_ns = MonotonicNs() - (ClockNs(PresentationClock) - shown_clock_ns);
    CommitToShownNs += shown_ns - feedback->committed_ns;
    // Shown from the start of that refresh: its middle, as the host's own estimate has it.
    int64_t refresh = refresh_ns > 0 ? refresh_ns : 16666667;
    if (feedback->latched_ns >= 0) NoteFrameShown(feedback->latched_ns, shown_ns + refresh / 2);
    Unlink(feedback);
}

void FeedbackDiscarded(void* data, struct wp_presentation_feedback*) {
    std::lock_guard<std::mutex> guard(Lock);
    ++Discarded;
    Unlink(static_cast<Feedback*>(data));
}

const wp_presentation_feedback_listener FeedbackListener = {FeedbackSyncOutput, FeedbackPresented,
                                                            FeedbackDiscarded};

void PresentationClockId(void*, wp_presentation*, uint32_t clock) {
    PresentationClock = static_cast<clockid_t>(clock);
}

const wp_presentation_listener PresentationListener = {PresentationClockId};

void FrameDone(void*, wl_callback* callback, uint32_t) {
    std::lock_guard<std::mutex> guard(Lock);
    wl_callback_destroy(callback);
    if (callback == FrameCallback) FrameCallback = nullptr;
    Abandoned.erase(std::remove(Abandoned.begin(), Abandoned.end(), callback), Abandoned.end());
    // The picture that waited goes at the host's next turn (NoteWaylandEvents).
    if (Queued != nullptr) WakeHost();
}

const wl_callback_listener FrameListener = {FrameDone};

void BufferRelease(void* data, wl_buffer*) {
    std::lock_guard<std::mutex> guard(Lock);
    static_cast<Buffer*>(data)->held = false;
    if (HostWaitsForBuffer) {
        HostWaitsForBuffer = false;
        WakeHost();
    }
}

const wl_buffer_listener BufferListener = {BufferRelease};

void RegistryGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && Shm == nullptr) {
        Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wp_presentation_interface.name) == 0 &&
               Presentation == nullptr) {
        Presentation = static_cast<wp_presentation*>(
            wl_registry_bind(registry, name, &wp_presentation_interface, 1));
        wp_presentation_add_listener(Presentation, &PresentationListener, nullptr);
    }
}

void RegistryGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener = {RegistryGlobal, RegistryGlobalRemove};

void FreeBuffer(Buffer& b) {
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
    if (b.pixels != nullptr) munmap(b.pixels, b.bytes);
    b = Buffer{};
}

bool MakeBuffer(Buffer& b, int w, int h, int scale) {
    FreeBuffer(b);
    int stride = w * 4;
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
    int fd = memfd_create("kelvas5-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, static_cast<int32_t>(bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the memory; the pool and our descriptor are no longer needed.
    wl_shm_pool_destroy(pool);
    close(fd);
    b.pixels = static_cast<uint32_t*>(memory);
    b.bytes = bytes;
    b.w = w;
    b.h = h;
    b.scale = scale;
    wl_buffer_add_listener(b.buffer, &BufferListener, &b);
    return true;
}

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    if (a.w <= 0 || a.h <= 0) return b;
    SDL_Rect out;
    SDL_UnionRect(&a, &b, &out);
    return out;
}

// Called with Lock held.
void Commit(Buffer& b, const SDL_Rect& damage) {
    if (b.scale != SurfaceScale) {
        wl_surface_set_buffer_scale(WlSurface, b.scale);
        SurfaceScale = b.scale;
    }
    wl_surface_attach(WlSurface, b.buffer, 0, 0);
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(WlSurface)) >= 4) {
        wl_surface_damage_buffer(WlSurface, damage.x, damage.y, damage.w, damage.h);
    } else {
        // In the surface's units, rounded out.
        int s = b.scale;
        int x = damage.x / s;
        int y = damage.y / s;
        wl_surface_damage(WlSurface, x, y, (damage.x + damage.w + s - 1) / s - x,
                          (damage.y + damage.h + s - 1) / s - y);
    }
    if (FrameCallback != nullptr) Abandoned.push_back(FrameCallback);
    FrameCallback = wl_surface_frame(WlSurfaceOnQueue);
    wl_callback_add_listener(FrameCallback, &FrameListener, nullptr);
    FrameAskedNs = MonotonicNs();
    if (Presentation != nullptr) {
        auto* feedback = new Feedback;
        feedback->proxy = wp_presentation_feedback(Presentation, WlSurface);
        feedback->latched_ns = b.latched_ns;
        feedback->committed_ns = FrameAskedNs;
        feedback->next = Pending;
        Pending = feedback;
        LastFeedback = feedback;
        wp_presentation_feedback_add_listener(feedback->proxy, &FeedbackListener, feedback);
    }
    wl_surface_commit(WlSurface);
    wl_display_flush(WlDisplay);
    b.held = true;
    b.blank = false;
    b.sent_ns = FrameAskedNs;
    LastCommitted = &b;
    ++Commits;
}

// Called with Lock held. SDL takes a hidden window's role away, and a surface that holds a buffer
// when SDL gives it one again is a protocol error: nothing is committed while it is hidden, and
// a frame callback from before does not hold back the first picture after.
bool WindowHidden() {
    if ((SDL_GetWindowFlags(SdlWindow) & SDL_WINDOW_HIDDEN) == 0) return false;
    Queued = nullptr;
    if (FrameCallback != nullptr) Abandoned.push_back(FrameCallback);
    FrameCallback = nullptr;
    return true;
}

bool FrameCallbackOutstanding(int64_t now_ns) {
    return FrameCallback != nullptr && now_ns - FrameAskedNs < FrameCallbackPatienceNs;
}

// The compositor's answers, read as they come: another reader (SDL's event pump) takes its own
// queue's share of what is read.
void ReadAnswers() {
    pthread_setname_np(pthread_self(), "k5-wayland");
    for (;;) {
        while (wl_display_prepare_read_queue(WlDisplay, Queue) != 0) {
            wl_display_dispatch_queue_pending(WlDisplay, Queue);
        }
        wl_display_flush(WlDisplay);
        pollfd fds[2] = {{wl_display_get_fd(WlDisplay), POLLIN, 0}, {StopFd, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        bool readable = ready > 0 && (fds[0].revents & POLLIN) != 0;
        if (readable) {
            if (wl_display_read_events(WlDisplay) != 0) return;  // the connection is gone
        } else {
            wl_display_cancel_read(WlDisplay);
        }
        if ((fds[1].revents & POLLIN) != 0) return;
        if (!readable && (fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
        if (wl_display_dispatch_queue_pending(WlDisplay, Queue) < 0) return;
    }
}

void ForgetGlobals() {
    if (Presentation != nullptr) wp_presentation_destroy(Presentation);
    if (Shm != nullptr) wl_shm_destroy(Shm);
    if (Registry != nullptr) wl_registry_destroy(Registry);
    if (WlSurfaceOnQueue != nullptr) wl_proxy_wrapper_destroy(WlSurfaceOnQueue);
    if (Queue != nullptr) wl_event_queue_destroy(Queue);
    Presentation = nullptr;
    Shm = nullptr;
    Registry = nullptr;
    WlSurfaceOnQueue = nullptr;
    Queue = nullptr;
    WlDisplay = nullptr;
    WlSurface = nullptr;
    SdlWindow = nullptr;
}

}  // namespace

void PreferWaylandDriver() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (x11 != nullptr && *x11 != '\0' && wayland != nullptr && *wayland != '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland,x11");
    }
}

bool OpenWaylandPixels(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
    if (info.info.wl.display == nullptr || info.info.wl.surface == nullptr) return false;
    WlDisplay = info.info.wl.display;
    WlSurface = info.info.wl.surface;
    SdlWindow = window;
    // Our own queue: SDL's pump dispatches only its own.
    Queue = wl_display_create_queue(WlDisplay);
    auto* display_on_queue = static_cast<wl_display*>(wl_proxy_create_wrapper(WlDisplay));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display_on_queue), Queue);
    Registry = wl_display_get_registry(display_on_queue);
    wl_proxy_wrapper_destroy(display_on_queue);
    wl_registry_add_listener(Registry, &RegistryListener, nullptr);
    PresentationClock = CLOCK_MONOTONIC;
    // The globals, then what they say when bound (the presentation clock).
    if (wl_display_roundtrip_queue(WlDisplay, Queue) < 0 || Shm == nullptr ||
        wl_display_roundtrip_queue(WlDisplay, Queue) < 0) {
        ForgetGlobals();
        return false;
    }
    WlSurfaceOnQueue = static_cast<wl_surface*>(wl_proxy_create_wrapper(WlSurface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(WlSurfaceOnQueue), Queue);
    StopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (StopFd < 0) {
        ForgetGlobals();
        return false;
    }
    SurfaceScale = 1;
    Commits = Waited = Presented = Discarded = CommitToShownNs = 0;
    Reader = std::thread(ReadAnswers);
    return true;
}

bool WaylandPixelsOpen() {
    return WlDisplay != nullptr;
}

bool WaylandPresentationTimes() {
    return Presentation != nullptr;
}

void CloseWaylandPixels() {
    if (WlDisplay == nullptr) return;
    uint64_t one = 1;
    if (write(StopFd, &one, sizeof one) != sizeof one) {
        // An eventfd of our own takes a write unless its count is full, which one write is not.
    }
    Reader.join();
    close(StopFd);
    StopFd = -1;
    std::lock_guard<std::mutex> guard(Lock);
    DiagnosticLog(
        "wayland figures: commits=%lld waited_for_frame=%lld presented=%lld "
        "discarded=%lld commit_to_shown_ms_mean=%.3f",
        static_cast<long long>(Commits), static_cast<long long>(Waited),
        static_cast<long long>(Presented), static_cast<long long>(Discarded),
        Presented > 0 ? static_cast<double>(CommitToShownNs) / Presented / 1e6 : 0.0);
    while (Pending != nullptr) Unlink(Pending);
    if (FrameCallback != nullptr) Abandoned.push_back(FrameCallback);
    for (wl_callback* callback : Abandoned) wl_callback_destroy(callback);
    Abandoned.clear();
    FrameCallback = nullptr;
    for (Buffer& b : Buffers) FreeBuffer(b);
    Acquired = nullptr;
    Queued = nullptr;
    LastPresented = nullptr;
    LastCommitted = nullptr;
    HostWaitsForBuffer = false;
    wl_display_flush(WlDisplay);
    ForgetGlobals();
}

bool AcquireWaylandPixels(WindowPixels& out) {
    if (WlDisplay == nullptr) return false;
    // The window's size in the output's pixels: its size times the output's scale, where SDL
    // knows it (SDL_WINDOW_ALLOW_HIGHDPI).
    int w = 0, h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(SdlWindow, &w, &h);
    SDL_GetWindowSizeInPixels(SdlWindow, &pixels_w, &pixels_h);
    if (w <= 0 || h <= 0 || pixels_w <= 0 || pixels_h <= 0) return false;
    int scale = std::max(1, pixels_w / w);
    std::lock_guard<std::mutex> guard(Lock);
    int64_t now_ns = MonotonicNs();
    auto fits = [&](const Buffer& b) {
        return b.buffer != nullptr && b.w == pixels_w && b.h == pixels_h && b.scale == scale;
    };
    for (Buffer& b : Buffers) {
        if (b.held && &b != LastCommitted && now_ns - b.sent_ns > GiveUpWaitingNs) {
            DiagnosticLog(
                "window: no release from the compositor in 1 s; the buffer is taken "
                "back");
            b.held = false;
        }
    }
    // The picture still waiting for its frame callback is ours to draw over; else a free buffer
    // of the right size, else one made again.
    Buffer* pick = Queued != nullptr && fits(*Queued) ? Queued : nullptr;
    for (Buffer& b : Buffers) {
        if (pick == nullptr && !b.held && &b != Queued && fits(b)) pick = &b;
    }
    for (Buffer& b : Buffers) {
        if (pick == nullptr && !b.held && &b != Queued) pick = &b;
    }
    if (pick == nullptr && Queued != nullptr) pick = Queued;
    if (pick == nullptr) {
        HostWaitsForBuffer = true;
        return false;
    }
    if (!fits(*pick)) {
        if (pick == Queued) Queued = nullptr;
        if (!MakeBuffer(*pick, pixels_w, pixels_h, scale)) return false;
    }
    if (pick != Queued) pick->latched_ns = -1;
    Acquired = pick;
    out.pixels = pick->pixels;
    out.w = pick->w;
    out.h = pick->h;
    out.pitch_pixels = pick->w;
    out.format = WindowPixelFormat{16, 8, 0, 0xFF000000u};
    out.blank = pick->blank;
    return true;
}

void PresentWaylandPixels(const SDL_Rect& rect) {
    std::lock_guard<std::mutex> guard(Lock);
    Buffer* b = Acquired;
    Acquired = nullptr;
    if (b == nullptr || WlDisplay == nullptr) return;
    SDL_Rect damage = b->blank ? SDL_Rect{0, 0, b->w, b->h} : rect;
    if (b == Queued) damage = Union(QueuedDamage, damage);
    LastPresented = b;
    LastFeedback = nullptr;
    if (WindowHidden()) return;
    if (!FrameCallbackOutstanding(MonotonicNs())) {
        Queued = nullptr;
        Commit(*b, damage);
        return;
    }
    // A picture still waiting is replaced by this newer one: its buffer is free again.
    ++Waited;
    Queued = b;
    QueuedDamage = damage;
}

bool NoteWaylandFrameLatched(int64_t latched_ns) {
    if (WlDisplay == nullptr || Presentation == nullptr) return false;
    std::lock_guard<std::mutex> guard(Lock);
    if (LastPresented != nullptr) LastPresented->latched_ns = latched_ns;
    if (LastFeedback != nullptr) LastFeedback->latched_ns = latched_ns;
    return true;
}

void NoteWaylandEvents() {
    if (WlDisplay == nullptr) return;
    std::lock_guard<std::mutex> guard(Lock);
    if (Queued == nullptr || WindowHidden() || FrameCallbackOutstanding(MonotonicNs())) return;
    Buffer* b = Queued;
    Queued = nullptr;
    Commit(*b, QueuedDamage);
}
