// The window. The picture path: the latched 320x200 frame goes through the DAC (6-bit levels
// to 8-bit) into a streaming texture, is enlarged by whole factors with nearest-neighbour into
// a target texture, and that is drawn with linear filtering into the letterboxed rectangle of
// window_layout.h. Presents wait for the host's vsync, so a slower screen drops frames.
#include "hosts/desktop/window.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hosts/capture/png.h"
#include "hosts/desktop/audio_output.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/picture_handshake.h"
#include "hosts/desktop/picture_scaler.h"
#include "hosts/desktop/scan_codes.h"
#include "hosts/desktop/viewer_keys.h"
#include "hosts/desktop/x11_pixels.h"
#include "hosts/shared/process.h"
#include "hosts/shared/window_layout.h"
#include "machine/diag.h"
#include "machine/keys.h"
#include "machine/timer.h"
#include "machine/video.h"

namespace {

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* FrameTexture = nullptr;
SDL_Texture* EnlargedTexture = nullptr;
// Without a GPU renderer (a virtual display, a software-only GL) the host scales the picture
// itself into the window's surface: SDL's software stretch would cost many times more.
bool UseSurface = false;
PictureScaler Scaler;
SDL_Surface* ScaledSurface = nullptr;  // the surface the scaler's tables and borders are for
int EnlargedFactorX = 0;
int EnlargedFactorY = 0;
PlatformOptions WindowOptions;
std::string ScreenshotDir;
bool Fullscreen = false;
int WindowedW = 0;
int WindowedH = 0;
bool Shown = false;
bool RedrawWanted = false;  // the window lost its contents (exposed, resized)
LatchedFrame Frame;         // the newest latch, copied out
LatchedFrame ShownFrame;    // what the window shows
uint64_t UploadedSequence = UINT64_MAX;
// The help overlay: drawn over the picture at each present while shown, and again when what it
// says changes.
bool OverlayShown = false;
OverlayStatus OverlayDrawn;
SDL_Texture* OverlayTexture = nullptr;  // with a renderer: the panel, blended over the picture
PictureRect OverlayTextureSize;

// What the host did, for the diagnostic log's figures.
struct HostFigures {
    int64_t refresh_period_ns = 0;  // the host's refresh, or the emulated one when unknown
    bool refresh_known = false;
    int64_t presents = 0;
    int64_t blocked_presents = 0;  // presents that waited for the host's vsync
    int64_t late_presents = 0;     // began over a host refresh after their frame was ready
    int64_t unchanged = 0;         // new latches equal to the shown frame, not presented
    int64_t dropped = 0;           // latched frames replaced before they were presented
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

// F12: the raw frame with its palette, and a 4:3 enlargement of 5x6 screen pixels per pixel.
void WriteScreenshots() {
    CopyLatchedFrame(Frame);
    PalettedImage raw;
    raw.width = 320;
    raw.height = 200;
    raw.pixels.assign(Frame.pixels, Frame.pixels + 64000);
    raw.palette.resize(768);
    for (int i = 0; i < 768; ++i) raw.palette[i] = DacLevelTo8Bit[Frame.dac[i]];
    PalettedImage tall;
    tall.width = 1600;
    tall.height = 1200;
    tall.palette = raw.palette;
    tall.pixels.resize(1600 * 1200);
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x)
            tall.pixels[y * 1600 + x] = Frame.pixels[(y / 6) * 320 + x / 5];
    }
    // The names are the program's own, in the start directory: a symlink there is not followed.
    // A start directory that is gone is not made again.
    OutputFolder folder;
    if (!folder.Open(ScreenshotDir, false)) {
        std::fprintf(stderr, "kelvas5: %s\n", folder.Error().c_str());
        return;
    }
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "kelvas5-%04d", n);
        std::string base = name;
        std::error_code unused;
        if (std::filesystem::exists(
                std::filesystem::symlink_status(ScreenshotDir + "/" + base + ".png", unused)) ||
            std::filesystem::exists(
                std::filesystem::symlink_status(ScreenshotDir + "/" + base + "-4x3.png", unused))) {
            continue;
        }
        std::string error;
        if (!WritePalettedPng(folder, base + ".png", raw, &error) ||
            !WritePalettedPng(folder, base + "-4x3.png", tall, &error)) {
            std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        } else {
            std::fprintf(stderr, "kelvas5: screenshot %s.png and %s-4x3.png\n", base.c_str(),
                         base.c_str());
        }
        return;
    }
}

// F1 or H (without Ctrl, Alt or the GUI key) shows and hides the help. Neither its press nor
// its release reaches the demo; a key whose press went to the demo keeps its release there.
bool HandleOverlayKey(const SDL_KeyboardEvent& key, bool pressed) {
    static std::array<bool, SDL_NUM_SCANCODES> taken{};
    if (key.keysym.scancode < 0 || key.keysym.scancode >= SDL_NUM_SCANCODES) return false;
    bool& held = taken[key.keysym.scancode];
    if (!pressed || held) {
        bool ours = held;
        held = held && pressed;
        return ours;
    }
    bool help = key.keysym.scancode == SDL_SCANCODE_F1 || key.keysym.sym == SDLK_h;
    if (key.repeat != 0 || !help || (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) {
        return false;
    }
    held = true;
    OverlayShown = !OverlayShown;
    RedrawWanted = true;
    DiagnosticLog("overlay %s", OverlayShown ? "shown" : "hidden");
    return true;
}

void HandleKey(const SDL_KeyboardEvent& key, bool pressed) {
    if (HandleOverlayKey(key, pressed)) return;
    if (pressed && key.repeat == 0) {
        if (key.keysym.scancode == SDL_SCANCODE_F12) WriteScreenshots();
        if ((key.keysym.scancode == SDL_SCANCODE_RETURN ||
             key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
            (key.keysym.mod & KMOD_ALT) != 0) {
            ToggleFullscreen();
        }
    }
    // The viewer's keys are the host's alone. The demo gets every other key, those the host
    // acts on too (F12, Alt+Enter); its keyboard routine absorbs them.
    if (HandleViewerKey(key, pressed)) return;
    uint8_t codes[MaxScanCodeBytes];
    int count = PcScanCodes(key.keysym.scancode, pressed, codes);
    for (int i = 0; i < count; ++i) QueueScanCode(codes[i]);
}

void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                QueueExitRequest();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                HandleKey(event.key, event.type == SDL_KEYDOWN);
                break;
            case SDL_SYSWMEVENT:
                NoteX11Event(*event.syswm.msg);
                break;
            case SDL_AUDIODEVICEREMOVED:
                if (event.adevice.iscapture == 0) NoteAudioDeviceRemoved(event.adevice.which);
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_RESTORED) {
                    RedrawWanted = true;
                }
                break;
            default:
                break;
        }
    }
}

void UploadFrame() {
    if (Frame.sequence == UploadedSequence) return;
    UploadedSequence = Frame.sequence;
    ShownFrame = Frame;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = 0xFF000000u | DacLevelTo8Bit[Frame.dac[3 * i]] << 16 |
                     DacLevelTo8Bit[Frame.dac[3 * i + 1]] << 8 |
                     DacLevelTo8Bit[Frame.dac[3 * i + 2]];
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(FrameTexture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < 200; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* source = Frame.pixels + y * 320;
        for (int x = 0; x < 320; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(FrameTexture);
}

// The whole-factor texture follows the window's size.
SDL_Texture* Enlarged(const PictureLayout& layout) {
    if (!SDL_RenderTargetSupported(Renderer)) return nullptr;
    if (EnlargedTexture != nullptr && EnlargedFactorX == layout.factor_x &&
        EnlargedFactorY == layout.factor_y) {
        return EnlargedTexture;
    }
    if (EnlargedTexture != nullptr) SDL_DestroyTexture(EnlargedTexture);
    EnlargedTexture =
        SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                          320 * layout.factor_x, 200 * layout.factor_y);
    if (EnlargedTexture != nullptr) SDL_SetTextureScaleMode(EnlargedTexture, SDL_ScaleModeLinear);
    EnlargedFactorX = layout.factor_x;
    EnlargedFactorY = layout.factor_y;
    return EnlargedTexture;
}

// The diagnostic log gets the picture's place whenever the window's size changes.
void NoteLayout(int output_w, int output_h, const PictureLayout& layout) {
    static int logged_w = -1;
    static int logged_h = -1;
    if (output_w == logged_w && output_h == logged_h) return;
    logged_w = output_w;
    logged_h = output_h;
    DiagnosticLog("picture: output %dx%d dest %d,%d %dx%d", output_w, output_h, layout.dest.x,
                  layout.dest.y, layout.dest.w, layout.dest.h);
}

// The overlay's panel as a texture the renderer blends over the picture (made again when its
// size changes).
void DrawOverlayTexture(const PictureRect& picture) {
    OverlayDrawn = CurrentOverlayStatus();
    std::vector<OverlayLine> lines = OverlayLines(OverlayDrawn);
    OverlayPlacement placement = PlaceOverlay(picture, lines);
    const PictureRect& panel = placement.panel;
    if (panel.w <= 0 || panel.h <= 0) return;
    if (OverlayTexture == nullptr || OverlayTextureSize.w != panel.w ||
        OverlayTextureSize.h != panel.h) {
        if (OverlayTexture != nullptr) SDL_DestroyTexture(OverlayTexture);
        OverlayTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, panel.w, panel.h);
        if (OverlayTexture == nullptr) return;
        SDL_SetTextureBlendMode(OverlayTexture, SDL_BLENDMODE_BLEND);
    }
    OverlayTextureSize = panel;
    OverlayPlacement local = placement;
    local.panel.x = 0;
    local.panel.y = 0;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(OverlayTexture, nullptr, &pixels, &pitch) != 0) return;
    DrawOverlay(local, lines, WindowPixelFormat{}, false, static_cast<uint32_t*>(pixels),
                pitch / 4);
    SDL_UnlockTexture(OverlayTexture);
    SDL_Rect rect{panel.x, panel.y, panel.w, panel.h};
    SDL_RenderCopy(Renderer, OverlayTexture, nullptr, &rect);
}

void PresentWithRenderer() {
    UploadFrame();
    int output_w = 0;
    int output_h = 0;
    SDL_GetRendererOutputSize(Renderer, &output_w, &output_h);
    PictureLayout layout = ComputePictureLayout(output_w, output_h, WindowOptions.aspect,
                                                WindowOptions.integerScaling);
    NoteLayout(output_w, output_h, layout);
    SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
    SDL_Texture* enlarged = Enlarged(layout);
    if (enlarged != nullptr) {
        SDL_SetRenderTarget(Renderer, enlarged);
        SDL_RenderCopy(Renderer, FrameTexture, nullptr, nullptr);
        SDL_SetRenderTarget(Renderer, nullptr);
    }
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, enlarged != nullptr ? enlarged : FrameTexture, nullptr, &dest);
    if (OverlayShown) DrawOverlayTexture(layout.dest);
    SDL_RenderPresent(Renderer);
}

// The scaler writes 32-bit pixels of three 8-bit channels.
bool ScalerWrites(const SDL_PixelFormat& f) {
    return f.BytesPerPixel == 4 && f.Rmask >> f.Rshift == 0xFF && f.Gmask >> f.Gshift == 0xFF &&
           f.Bmask >> f.Bshift == 0xFF;
}

// Black where the picture does not reach: the borders of a window that is not 4:3.
void FillOutsidePicture(const WindowPixels& target, const PictureRect& d) {
    uint32_t black = target.format.opaque;
    for (int y = 0; y < target.h; ++y) {
        uint32_t* row = target.pixels + static_cast<ptrdiff_t>(y) * target.pitch_pixels;
        if (y < d.y || y >= d.y + d.h) {
            std::fill(row, row + target.w, black);
        } else {
            std::fill(row, row + d.x, black);
            std::fill(row + d.x + d.w, row + target.w, black);
        }
    }
}

// The window's pixels to draw into: the X server's shared images where they opened, else SDL's
// window surface. False when there is nothing to draw into yet.
bool AcquireWindowPixels(WindowPixels& target, SDL_Surface** surface_out) {
    *surface_out = nullptr;
    if (X11PixelsOpen()) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(Window, &w, &h);
        return AcquireX11Pixels(w, h, target);
    }
    // A resize makes a new surface; its black borders are drawn once for it.
    SDL_Surface* surface = SDL_GetWindowSurface(Window);
    if (surface == nullptr || !ScalerWrites(*surface->format)) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const SDL_PixelFormat& f = *surface->format;
    target.pixels = static_cast<uint32_t*>(surface->pixels);
    target.w = surface->w;
    target.h = surface->h;
    target.pitch_pixels = surface->pitch / 4;
    target.format = WindowPixelFormat{f.Rshift, f.Gshift, f.Bshift, f.Amask};
    target.blank = surface != ScaledSurface;
    ScaledSurface = surface;
    *surface_out = surface;
    return true;
}

// False when the window's pixels were not free to draw into (still with the X server).
bool PresentToSurface() {
    WindowPixels target;
    SDL_Surface* surface = nullptr;
    if (!AcquireWindowPixels(target, &surface)) return !X11PixelsOpen();
    // Only now is the frame taken as shown: one that waited for an image is presented later.
    if (Frame.sequence != UploadedSequence) {
        UploadedSequence = Frame.sequence;
        ShownFrame = Frame;
    }
    // The scaler's tables are made once for each size.
    static int scaled_w = 0;
    static int scaled_h = 0;
    bool resized = target.w != scaled_w || target.h != scaled_h;
    if (resized) {
        PictureLayout layout = ComputePictureLayout(target.w, target.h, WindowOptions.aspect,
                                                    WindowOptions.integerScaling);
        if (layout.dest.w <= 0 || layout.dest.h <= 0) {
            if (surface != nullptr && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            return true;
        }
        NoteLayout(target.w, target.h, layout);
        PrepareScaler(Scaler, layout);
        scaled_w = target.w;
        scaled_h = target.h;
    }
    const PictureRect& d = Scaler.layout.dest;
    bool whole = target.blank || resized || RedrawWanted;
    if (target.blank || resized) FillOutsidePicture(target, d);
    DrawPicture(Scaler, ShownFrame.pixels, ShownFrame.dac, target.format,
                target.pixels + static_cast<ptrdiff_t>(d.y) * target.pitch_pixels + d.x,
                target.pitch_pixels);
    if (OverlayShown) {
        // Inside the picture's rectangle, so the update below carries it.
        OverlayDrawn = CurrentOverlayStatus();
        std::vector<OverlayLine> lines = OverlayLines(OverlayDrawn);
        DrawOverlay(PlaceOverlay(d, lines), lines, target.format, true, target.pixels,
                    target.pitch_pixels);
    }
    SDL_Rect rect{d.x, d.y, d.w, d.h};
    if (surface == nullptr) {
        PresentX11Pixels(whole ? SDL_Rect{0, 0, target.w, target.h} : rect);
        return true;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
        SDL_UpdateWindowSurface(Window);
    } else {
        SDL_UpdateWindowSurfaceRects(Window, &rect, 1);
    }
    return true;
}

// False when nothing could be presented yet (the window's pixels are still with the server).
bool Present() {
    if (UseSurface) {
        if (!PresentToSurface()) return false;
    } else {
        PresentWithRenderer();
    }
    if (!Figures.first_frame_logged && ShownFrame.open) {
        // On the system's monotonic clock, so a caller can measure from its own exec.
        Figures.first_frame_logged = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        DiagnosticLog("first frame shown monotonic_ns=%lld",
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    return true;
}

void ShowPicture(bool show) {
    if (show == Shown) return;
    if (show) {
        UploadedSequence = UINT64_MAX;
        RedrawWanted = true;
        SDL_ShowWindow(Window);
        SDL_RaiseWindow(Window);
    } else {
        SDL_HideWindow(Window);
    }
    Shown = show;
    ApplyCursor();
}

// A GPU renderer pays only where there is a GPU: without a render node (or NVIDIA's devices)
// any GL is Mesa's software rasteriser, whose threads, JIT and buffers cost far more than the
// host's own scaler. SDL_RENDER_DRIVER, SDL's own choice of renderer, is always obeyed.
bool GpuLikely() {
    if (std::getenv("SDL_RENDER_DRIVER") != nullptr) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0) {
        return false;
    }
    std::error_code failure;
    if (std::filesystem::exists("/dev/nvidiactl", failure)) return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failure)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

// SDL's software renderer, or GL drawn by the CPU (an X server without direct rendering).
bool SoftwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) != 0 || std::strcmp(info.name, "software") == 0) {
        return true;
    }
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return false;
    const auto* name = reinterpret_cast<const char*>(get_string(0x1F01));  // GL_RENDERER
    if (name == nullptr) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"}) {
        if (std::strstr(name, soft) != nullptr) return true;
    }
    return false;
}

}  // namespace

// Destroys what OpenWindow made and quits SDL.
static void DestroyWindowAndQuit() {
    if (OverlayTexture != nullptr) SDL_DestroyTexture(OverlayTexture);
    if (EnlargedTexture != nullptr) SDL_DestroyTexture(EnlargedTexture);
    if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    CloseX11Pixels(false);
    if (Window != nullptr) {
        void* display = X11DisplayOf(Window);
        SDL_DestroyWindow(Window);
        // Errors of a window already destroyed from outside come back now, while our handler
        // is in force, not from SDL_Quit after it has put Xlib's fatal one back.
        if (display != nullptr) SyncX11Display(display);
    }
    SDL_Quit();
}

static void ForgetWindow() {
    OverlayTexture = nullptr;
    OverlayTextureSize = PictureRect{};
    OverlayShown = false;
    EnlargedTexture = nullptr;
    FrameTexture = nullptr;
    Renderer = nullptr;
    Window = nullptr;
    EnlargedFactorX = 0;
    EnlargedFactorY = 0;
    Shown = false;
    UseSurface = false;
    ScaledSurface = nullptr;
}

static bool OpenWindow(const PlatformOptions& options, const std::string& screenshot_dir,
                       std::string* error) {
    WindowOptions = options;
    ScreenshotDir = screenshot_dir;
    // The signals that end a run are the platform's own: they take the Escape path.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool driver_asked = asked != nullptr && *asked != '\0';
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
    PictureRect size = DefaultWindowSize(options.scale, options.aspect);
    SDL_Rect desktop{};
    if (SDL_GetDisplayUsableBounds(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0) {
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
    UseSurface = false;
    ScaledSurface = nullptr;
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
        UseSurface = true;
    } else if (Window != nullptr && Renderer == nullptr) {
        // The window system's own framebuffer, not one SDL would draw through a GL renderer of
        // its own.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* surface = SDL_GetWindowSurface(Window);
        UseSurface = surface != nullptr && ScalerWrites(*surface->format);
        // Some other pixel format: SDL's own renderer converts it.
        if (!UseSurface) Renderer = SDL_CreateRenderer(Window, -1, 0);
    }
    if (Renderer != nullptr) {
        FrameTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    if (!UseSurface && FrameTexture == nullptr) {
        *error = std::string("cannot open the window: ") + SDL_GetError();
        DestroyWindowAndQuit();
        ForgetWindow();
        return false;
    }
    if (FrameTexture != nullptr) SDL_SetTextureScaleMode(FrameTexture, SDL_ScaleModeNearest);
    Shown = false;
    Figures = HostFigures{};
    Frame.sequence = 0;
    ShownFrame = LatchedFrame{};
    UploadedSequence = UINT64_MAX;
    SDL_DisplayMode mode{};
    int display = SDL_GetWindowDisplayIndex(Window);
    Figures.refresh_known =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0;
    Figures.refresh_period_ns =
        Figures.refresh_known ? 1000000000LL / mode.refresh_rate
                              : static_cast<int64_t>(static_cast<__int128>(RefreshPeriodTicks()) *
                                                     1000000000 / TicksPerSecond());
    SDL_RendererInfo info{};
    if (Renderer != nullptr) SDL_GetRendererInfo(Renderer, &info);
    DiagnosticLog("window: video driver %s, %s%s, host refresh %d Hz", SDL_GetCurrentVideoDriver(),
                  Renderer != nullptr ? info.name
                  : X11PixelsOpen()   ? "own scaler into shared images of the X server"
                                      : "own scaler into the window surface",
                  (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 ? " (vsync asked)" : "",
                  mode.refresh_rate);
    return true;
}

// The host loop proper; RunHostLoop runs it where a lost X connection can come back to.
static void ServeUntilDone(const std::atomic<bool>& program_done) {
    const int64_t period_ns = Figures.refresh_period_ns;
    // Events are pumped at every frame and at least this often, so keys and the close button
    // wait no longer; longer than a refresh, so a running demo wakes the host once a frame.
    constexpr int64_t PumpIntervalNs = 20000000;
    constexpr int64_t WaitForImageNs = 1000000;
    // A present that took this long waited for the host's vsync (the window surface has none).
    const int64_t blocked_ns = UseSurface ? INT64_MAX : period_ns / 4;
    // A test hook for the sync figures: each frame is presented this much later than it could
    // be, a delay the music's look-ahead is not told of (below one emulated refresh).
    int64_t injected_ns = 0;
    if (const char* ms = std::getenv("KELVAS5_PICTURE_DELAY_MS")) {
        injected_ns = std::clamp<int64_t>(std::atoll(ms), 0, 12) * 1000000;
    }
    // Presents go on a grid of the host's refresh where its rate is known, at most one per slot:
    // where vsync does not block (a software renderer) the host waits here, on a condition
    // variable, instead of presenting in a loop.
    int64_t next_slot_ns = 0;
    while (!program_done && !HostDisplayLost()) {
        PumpEvents();
        bool wanted = PictureRequested();
        if (wanted != Shown) {
            ShowPicture(wanted);
            AcknowledgePicture(Shown);
        }
        int64_t now_ns = MonotonicNs();
        if (!Shown) {
            WaitForHostWork(now_ns + PumpIntervalNs);
            continue;
        }
        uint64_t latched = LatchedSequence();
        if (latched != Frame.sequence) {
            uint64_t before = Frame.sequence;
            bool before_shown = UploadedSequence == before;
            CopyLatchedFrame(Frame);
            bool counting = UploadedSequence != UINT64_MAX;
            if (counting) {
                // Latches replaced before they were presented (or even copied out).
                Figures.dropped += static_cast<int64_t>(Frame.sequence - before - 1);
                if (!before_shown) ++Figures.dropped;
            }
            bool same = ShownFrame.open == Frame.open &&
                        std::memcmp(ShownFrame.pixels, Frame.pixels, sizeof Frame.pixels) == 0 &&
                        std::memcmp(ShownFrame.dac, Frame.dac, sizeof Frame.dac) == 0;
            if (same && counting) {
                // Nothing new to show: the window keeps its picture.
                UploadedSequence = Frame.sequence;
                ++Figures.unchanged;
            }
        }
        // What the overlay says changed (the time, a key): drawn again, paused or not.
        if (OverlayShown && !(CurrentOverlayStatus() == OverlayDrawn)) RedrawWanted = true;
        bool pending = Frame.sequence != UploadedSequence || RedrawWanted;
        int64_t slot_ns = std::max(next_slot_ns, Frame.latched_ns + injected_ns);
        if (pending && now_ns >= slot_ns) {
            int64_t ready_ns = std::max(next_slot_ns, Frame.latched_ns);
            if (now_ns - ready_ns > period_ns) ++Figures.late_presents;
            bool fresh = Frame.sequence != UploadedSequence;
            if (!Present()) {
                // Both images are still with the X server: its completion comes with the
                // events, pumped again shortly.
                WaitForHostWork(now_ns + WaitForImageNs);
                continue;
            }
            RedrawWanted = false;
            int64_t end_ns = MonotonicNs();
            if (fresh) NoteFrameShown(Frame.latched_ns + injected_ns, end_ns + period_ns / 2);
            int64_t spent_ns = end_ns - now_ns;
            ++Figures.presents;
            Figures.present_ns_total += spent_ns;
            Figures.present_ns_max = std::max(Figures.present_ns_max, spent_ns);
            if (spent_ns >= blocked_ns) {
                // Vsync paces: the next present waits for the next blank by itself.
                ++Figures.blocked_presents;
                next_slot_ns = end_ns + period_ns / 2;
            } else if (Figures.refresh_known) {
                next_slot_ns = std::max(next_slot_ns + period_ns, now_ns + period_ns / 2);
            } else {
                // No host refresh to keep to (a virtual display): each frame goes out as soon as
                // it is latched, and the next no sooner than half a refresh on.
                next_slot_ns = now_ns + period_ns / 2;
            }
            continue;
        }
        int64_t deadline_ns = now_ns + PumpIntervalNs;
        if (pending) deadline_ns = std::min(deadline_ns, slot_ns);
        WaitForHostWork(deadline_ns);
    }
}

// Everything the host does with SDL's video runs guarded: a lost X connection ends the step
// there (see x11_errors.cpp), and SDL's video is not touched again.
bool OpenHostWindow(const PlatformOptions& options, const std::string& screenshot_dir,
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
        f.refresh_period_ns > 0 ? 1e9 / static_cast<double>(f.refresh_period_ns) : 0.0,
        f.refresh_known ? "" : " (unknown, the emulated rate)", static_cast<long long>(f.presents),
        static_cast<long long>(f.blocked_presents), static_cast<long long>(f.late_presents),
        static_cast<long long>(f.dropped), static_cast<long long>(f.unchanged),
        f.presents > 0 ? static_cast<double>(f.present_ns_total) / f.presents / 1e6 : 0.0,
        static_cast<double>(f.present_ns_max) / 1e6);
}

void CloseHostWindow() {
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
