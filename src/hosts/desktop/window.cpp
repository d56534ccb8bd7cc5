// The window: SDL's video, the window's state and its step. Each step pumps the events, shows or
// hides the window as the program asks, takes in the newest frame (frame_mailbox.h), asks the
// present scheduler whether to present, presents through the path chosen at open
// (present_gpu.h or present_scaled.h) and returns when the next step is due.
#include "hosts/desktop/window.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/desktop/audio_output.h"
#include "hosts/desktop/desktop_window_size.h"
#include "hosts/desktop/frame_mailbox.h"
#include "hosts/desktop/gl_probe.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/picture_handshake.h"
#include "hosts/desktop/present_gpu.h"
#include "hosts/desktop/present_scaled.h"
#include "hosts/desktop/present_schedule.h"
#include "hosts/desktop/screenshots.h"
#include "hosts/desktop/window_icon.h"
#include "hosts/desktop/window_input.h"
#include "hosts/desktop/x11_errors.h"
#include "hosts/desktop/wayland_pixels.h"
#include "hosts/desktop/x11_pixels.h"
#include "hosts/shared/process.h"
#include "hosts/shared/window_layout.h"
#include "machine/diag.h"
#include "machine/retrace_clock.h"

namespace {

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
// Without a GPU renderer (a virtual display, a software-only GL) the host scales the picture
// itself into the window's pixels: SDL's software stretch would cost many times more.
bool UseScaler = false;
DesktopOptions WindowOptions;
std::string ScreenshotDir;
bool Fullscreen = false;
int WindowedW = 0;
int WindowedH = 0;
bool Shown = false;
bool RedrawWanted = false;            // the window lost its contents (exposed, resized)
const DisplayFrame* Frame = nullptr;  // the newest frame taken in (the mailbox's)
DisplayFrame ShownFrame;              // what the window shows
PresentTiming Timing;
PresentSchedule Schedule;
// The help overlay: drawn over the picture at each present while shown, and again when what it
// says changes.
bool OverlayShown = false;
OverlayStatus OverlayDrawn;

// What the host did, for the diagnostic log's figures.
struct HostFigures {
    int64_t presents = 0;
    int64_t blocked_presents = 0;  // presents that waited for the host's vsync
    int64_t late_presents = 0;     // began over a host refresh after their frame was ready
    int64_t unchanged = 0;         // new frames equal to the shown frame, not presented
    int64_t dropped = 0;           // frames replaced before they were presented
    int64_t present_ns_total = 0;
    int64_t present_ns_max = 0;
    bool first_frame_logged = false;
};
HostFigures Figures;

void ApplyCursor() {
    SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

void ToggleFullscreen() {
    if (!Fullscreen) {
        SDL_GetWindowSize(Window, &WindowedW, &WindowedH);
        Fullscreen = SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    } else {
        SDL_SetWindowFullscreen(Window, 0);
        SDL_SetWindowSize(Window, WindowedW, WindowedH);
        Fullscreen = false;
    }
    ApplyCursor();
}

void ShowPicture(bool show) {
    if (show == Shown) return;
    if (show) {
        Schedule.shown_sequence = NothingShown;
        RedrawWanted = true;
        SDL_ShowWindow(Window);
        SDL_RaiseWindow(Window);
    } else {
        SDL_HideWindow(Window);
    }
    Shown = show;
    ApplyCursor();
}

// What the events asked of the window itself.
void ApplyEvents(const WindowEvents& events) {
    for (int i = 0; i < events.overlay_toggles; ++i) {
        OverlayShown = !OverlayShown;
        RedrawWanted = true;
        DiagnosticLog("overlay %s", OverlayShown ? "shown" : "hidden");
    }
    if (events.redraw) RedrawWanted = true;
    for (int i = 0; i < events.screenshots; ++i) {
        // The newest frame, copied aside: the window's own intake is left as it was.
        DisplayFrame shot;
        CopyMailboxFrame(shot);
        DiagnosticLog("screenshot asked: frame %llu",
                      static_cast<unsigned long long>(shot.sequence));
        QueueScreenshot(shot, ScreenshotDir);
    }
    for (int i = 0; i < events.fullscreen_toggles; ++i) ToggleFullscreen();
}

// The newest frame into Frame, with the books kept: dropped, or unchanged and not presented.
void TakeInNewestFrame() {
    uint64_t previous = Frame->sequence;
    if (!TakeNewestFrame(&Frame)) return;
    bool same = ShownFrame.open == Frame->open &&
                std::memcmp(ShownFrame.pixels, Frame->pixels, sizeof Frame->pixels) == 0 &&
                std::memcmp(ShownFrame.dac, Frame->dac, sizeof Frame->dac) == 0;
    Intake intake = TakeInFrame(Schedule, previous, Frame->sequence, same);
    Schedule = intake.schedule;
    Figures.dropped += intake.dropped;
    if (intake.unchanged) ++Figures.unchanged;
}

PresentResult Present(bool fresh) {
    PresentRequest request;
    request.frame = Frame;
    request.fresh = fresh;
    request.redraw = RedrawWanted;
    request.aspect = WindowOptions.aspect;
    request.integer_scaling = WindowOptions.integerScaling;
    if (OverlayShown) {
        OverlayDrawn = CurrentOverlayStatus();
        request.overlay = &OverlayDrawn;
    }
    return UseScaler ? PresentScaled(request) : PresentWithRenderer(request);
}

void NoteFirstFrame() {
    if (Figures.first_frame_logged || !ShownFrame.open) return;
    // On the system's monotonic clock, so a caller can measure from its own exec.
    Figures.first_frame_logged = true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    DiagnosticLog("first frame shown monotonic_ns=%lld",
                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

}  // namespace

int64_t HostStep(int64_t now_ns) {
    WindowEvents events;
    PumpWindowEvents(events);
    ApplyEvents(events);
    bool wanted = PictureRequested();
    if (wanted != Shown) {
        ShowPicture(wanted);
        AcknowledgePicture(Shown);
    }
    if (!Shown) return now_ns + PumpIntervalNs;
    TakeInNewestFrame();
    // What the overlay says changed (the time, a key): drawn again, paused or not.
    if (OverlayShown && !(CurrentOverlayStatus() == OverlayDrawn)) RedrawWanted = true;
    PresentPlan plan =
        PlanPresent(Timing, Schedule, Frame->sequence, Frame->latched_ns, RedrawWanted, now_ns);
    if (!plan.present) return plan.deadline_ns;
    if (plan.late) ++Figures.late_presents;
    bool fresh = Frame->sequence != Schedule.shown_sequence;
    int64_t start_ns = MonotonicNs();
    PresentResult result = Present(fresh);
    // Both images are still with the X server: its completion comes with the events.
    if (result == PresentResult::ImagesBusy) return now_ns + ImagesBusyRetryNs;
    bool drawn = result == PresentResult::Drawn;
    // Only a frame drawn is taken as shown: one that waited for an image is presented later.
    if (drawn && fresh) ShownFrame = *Frame;
    NoteFirstFrame();
    RedrawWanted = false;
    int64_t end_ns = MonotonicNs();
    // Wayland's presentation feedback tells when the frame was shown, where offered.
    int64_t latched_ns = Frame->latched_ns + Timing.injected_ns;
    if (fresh && !NoteWaylandFrameLatched(latched_ns)) {
        NoteFrameShown(latched_ns, end_ns + Timing.period_ns / 2);
    }
    PresentOutcome outcome =
        AfterPresent(Timing, Schedule, Frame->sequence, drawn, start_ns, end_ns);
    Schedule = outcome.schedule;
    int64_t spent_ns = end_ns - start_ns;
    ++Figures.presents;
    Figures.present_ns_total += spent_ns;
    Figures.present_ns_max = std::max(Figures.present_ns_max, spent_ns);
    if (outcome.blocked) ++Figures.blocked_presents;
    // The next step at once: events, and a frame that came meanwhile.
    return now_ns;
}

namespace {

// Destroys what OpenWindow made and quits SDL.
void DestroyWindowAndQuit() {
    CloseGpuPresent();
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    CloseX11Pixels(false);
    CloseWaylandPixels();
    if (Window != nullptr) {
        void* display = X11DisplayOf(Window);
        SDL_DestroyWindow(Window);
        // Errors of a window already destroyed from outside come back now, while our handler
        // is in force, not from SDL_Quit after it has put Xlib's fatal one back.
        if (display != nullptr) SyncX11Display(display);
    }
    SDL_Quit();
}

void ForgetWindow() {
    ForgetGpuPresent();
    ForgetScaledPresent();
    OverlayShown = false;
    Renderer = nullptr;
    Window = nullptr;
    Shown = false;
    UseScaler = false;
}

// The display's refresh where it says it, else the emulated one, and how the presents keep to
// it.
PresentTiming TimingFor(int display_rate_hz) {
    PresentTiming timing;
    timing.rate_known = display_rate_hz > 0;
    timing.period_ns = timing.rate_known
                           ? 1000000000LL / display_rate_hz
                           : static_cast<int64_t>(static_cast<__int128>(RefreshPeriodTicks()) *
                                                  1000000000 / TicksPerSecond());
    // A present that took this long waited for the display's vsync (the window's own pixels
    // have none).
    timing.blocked_ns = UseScaler ? INT64_MAX : timing.period_ns / 4;
    // A test hook for the sync figures: each frame is presented this much later than it could
    // be, a delay the music's look-ahead is not told of (below one emulated refresh).
    if (const char* ms = std::getenv("KELVAS5_PICTURE_DELAY_MS")) {
        timing.injected_ns = std::clamp<int64_t>(std::atoll(ms), 0, 12) * 1000000;
    }
    return timing;
}

bool OpenWindow(const DesktopOptions& options, const std::string& screenshot_dir,
                std::string* error) {
    WindowOptions = options;
    ScreenshotDir = screenshot_dir;
    // The signals that end a run are the platform's own: they take the Escape path.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool driver_asked = asked != nullptr && *asked != '\0';
    if (!driver_asked) PreferWaylandDriver();  // over XWayland, where both are there
    int started;
    {
        DisplayCall opening;  // a server that accepts but never answers holds SDL_Init
        started = SDL_Init(SDL_INIT_VIDEO);
    }
    if (started != 0) {
        // Without a driver named, SDL found no display to open.
        *error =
            driver_asked ? std::string("cannot start the video driver: ") + SDL_GetError() : "";
        SDL_Quit();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL falls back to drawing into memory when nothing else opens (a stale DISPLAY): that is
    // no display unless asked for by name.
    if (!driver_asked && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error->clear();
        SDL_Quit();
        return false;
    }
    bool x11 = driver != nullptr && std::strcmp(driver, "x11") == 0;
    if (x11) InstallX11ErrorHandler();
    // The sound kit opens its device later from the program's thread; SDL's audio starts here,
    // on SDL's main thread, unless No Sound is forced or a sound server is tried first.
    if (!options.noSound && AudioOutputStartsWithSdl()) SDL_InitSubSystem(SDL_INIT_AUDIO);
    PictureRect size = options.scale > 0 ? DefaultWindowSize(options.scale, options.aspect)
                                         : DefaultWindowForDesktop(options.aspect);
    SDL_Rect desktop{};
    if (options.scale > 0 && SDL_GetDisplayUsableBounds(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
        // A window larger than the desktop would open partly off it. The window manager's frame
        // is not known before the window is shown: room is left for a title bar and borders.
        constexpr int FrameAllowanceW = 16;
        constexpr int FrameAllowanceH = 48;
        int fitting = FittingScale(options.scale, options.aspect, desktop.w - FrameAllowanceW,
                                   desktop.h - FrameAllowanceH);
        PictureRect fitted = DefaultWindowSize(fitting, options.aspect);
        // Fullscreen, the window's size is only for Alt+Enter: it is fitted without a word.
        if (fitted.w != size.w && !options.fullscreen) {
            std::fprintf(stderr,
                         "kelvas5: --scale %d (%dx%d) does not fit the desktop (%dx%d); using "
                         "--scale %d (%dx%d)\n",
                         options.scale > 0 ? options.scale : 3, size.w, size.h, desktop.w,
                         desktop.h, fitting, fitted.w, fitted.h);
        }
        if (fitted.w != size.w) size = fitted;
    }
    WindowedW = size.w;
    WindowedH = size.h;
    Fullscreen = options.fullscreen;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    Window = SDL_CreateWindow("kelvas5", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, flags);
    UseScaler = false;
    if (Window != nullptr) SetWindowIcon(Window);
    if (Window != nullptr && x11) KeepXlibFromExiting(X11DisplayOf(Window));
    if (Window != nullptr && GpuLikely()) {
        Renderer =
            SDL_CreateRenderer(Window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        if (Renderer == nullptr) Renderer = SDL_CreateRenderer(Window, -1, 0);
        if (Renderer != nullptr && SoftwareRenderer(Renderer) &&
            std::getenv("SDL_RENDER_DRIVER") == nullptr) {
            SDL_DestroyRenderer(Renderer);
            Renderer = nullptr;
        }
    }
    if (Window != nullptr && Renderer == nullptr && x11 && OpenX11Pixels(Window)) {
        UseScaler = true;
    } else if (Window != nullptr && Renderer == nullptr && OpenWaylandPixels(Window)) {
        UseScaler = true;
    } else if (Window != nullptr && Renderer == nullptr) {
        // The window system's own framebuffer, not one SDL would draw through a GL renderer of
        // its own.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* surface = SDL_GetWindowSurface(Window);
        UseScaler = surface != nullptr && ScalerWrites(*surface->format);
        // Some other pixel format: SDL's own renderer converts it.
        if (!UseScaler) Renderer = SDL_CreateRenderer(Window, -1, 0);
    }
    if (UseScaler) OpenScaledPresent(Window);
    if (!UseScaler && (Renderer == nullptr || !OpenGpuPresent(Renderer))) {
        *error = std::string("cannot open the window: ") + SDL_GetError();
        DestroyWindowAndQuit();
        ForgetWindow();
        return false;
    }
    Shown = false;
    Figures = HostFigures{};
    ClearFrameMailbox(&Frame);
    ShownFrame = DisplayFrame{};
    Schedule = PresentSchedule{};
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(Window);
    bool rate_known =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
    Timing = TimingFor(rate_known ? mode.refresh_rate : 0);
    SDL_RendererInfo info{};
    if (Renderer != nullptr) SDL_GetRendererInfo(Renderer, &info);
    DiagnosticLog(
        "window: video driver %s, %s%s, host refresh %d Hz", SDL_GetCurrentVideoDriver(),
        Renderer != nullptr   ? info.name
        : X11PixelsOpen()     ? "own scaler into shared images of the X server"
        : WaylandPixelsOpen() ? (WaylandPresentationTimes()
                                     ? "own scaler into Wayland shm buffers, presentation times"
                                     : "own scaler into Wayland shm buffers")
                              : "own scaler into the window surface",
        (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 ? " (vsync asked)" : "", mode.refresh_rate);
    return true;
}

// The host loop proper: a step, then a wait until the step's deadline or a wake-up (a frame, a
// picture request, the program's end). RunHostLoop runs it where a lost X connection can come
// back to.
void ServeUntilDone(const std::atomic<bool>& program_done) {
    while (!program_done && !HostDisplayLost()) {
        int64_t deadline_ns = HostStep(MonotonicNs());
        WaitForHostWork(deadline_ns);
    }
}

}  // namespace

// Everything the host does with SDL's video runs guarded: a lost X connection ends the step
// there (see x11_errors.cpp), and SDL's video is not touched again.
bool OpenHostWindow(const DesktopOptions& options, const std::string& screenshot_dir,
                    std::string* error) {
    WatchX11ConnectionLoss();
    bool opened = false;
    auto open = [&] { opened = OpenWindow(options, screenshot_dir, error); };
    return GuardedFromX11Loss(open) && opened;
}

void RunHostLoop(const std::atomic<bool>& program_done) {
    auto serve = [&] {
        ServeUntilDone(program_done);
        if (!HostDisplayLost()) ShowPicture(false);
    };
    GuardedFromX11Loss(serve);
}

bool HostDisplayLost() {
    return X11ConnectionLost();
}

void LogHostFigures() {
    const HostFigures& f = Figures;
    DiagnosticLog(
        "host figures: refresh_hz=%.3f%s presents=%lld blocked=%lld late=%lld dropped=%lld "
        "unchanged=%lld present_ms_mean=%.3f present_ms_max=%.3f",
        Timing.period_ns > 0 ? 1e9 / static_cast<double>(Timing.period_ns) : 0.0,
        Timing.rate_known ? "" : " (unknown, the emulated rate)",
        static_cast<long long>(f.presents), static_cast<long long>(f.blocked_presents),
        static_cast<long long>(f.late_presents), static_cast<long long>(f.dropped),
        static_cast<long long>(f.unchanged),
        f.presents > 0 ? static_cast<double>(f.present_ns_total) / f.presents / 1e6 : 0.0,
        static_cast<double>(f.present_ns_max) / 1e6);
}

void CloseHostWindow() {
    // Every screenshot asked for is written before the run's report.
    FinishScreenshots();
    // SDL's teardown of a window waits for the server's answer (XIfEvent), which a lost
    // connection never brings: the window and SDL's video are then left to the process's end.
    if (!HostDisplayLost()) {
        auto close = [] { DestroyWindowAndQuit(); };
        GuardedFromX11Loss(close);
    } else {
        CloseX11Pixels(true);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    ForgetWindow();
}

void ReleaseProgramThreadState() {
    // SDL keeps a per-thread error record for any thread that met an SDL error (the program's
    // thread, when no audio device opens); threads SDL did not create must free it themselves.
    SDL_TLSCleanup();
}
