// The window. The picture path: the latched 320x200 frame goes through the DAC (6-bit levels
// to 8-bit) into a streaming texture, is enlarged by whole factors with nearest-neighbour into
// a target texture, and that is drawn with linear filtering into the letterboxed rectangle of
// window_layout.h. Presents wait for the host's vsync, so a slower screen drops frames.
#include "platform/window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/internal.h"
#include "platform/keys.h"
#include "platform/png.h"
#include "platform/scan_codes.h"
#include "platform/video.h"
#include "platform/window_layout.h"

namespace {

SDL_Window* Window = nullptr;
SDL_Renderer* Renderer = nullptr;
SDL_Texture* FrameTexture = nullptr;
SDL_Texture* EnlargedTexture = nullptr;
// The factors EnlargedTexture was built for; Enlarged compares them with the layout to decide
// whether to rebuild it.
int EnlargedFactorX = 0;
int EnlargedFactorY = 0;
PlatformOptions WindowOptions;
std::string ScreenshotDir;
bool Fullscreen = false;
// The size to return to from fullscreen. It starts as the default size, so a run that opens in
// fullscreen has one as well.
int WindowedW = 0;
int WindowedH = 0;
bool Shown = false;
LatchedFrame Frame;
// Sequence number of the frame held in FrameTexture; the maximum value stands for none and forces
// an upload.
uint64_t UploadedSequence = UINT64_MAX;

void ApplyCursor() {
    SDL_ShowCursor(Fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

// The windowed size is read before the switch, since afterwards it would be the desktop's. If SDL
// refuses fullscreen, the flag stays false and the cursor stays visible.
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
    // Overwrites the Frame that UploadFrame uses but leaves UploadedSequence alone, so a frame
    // first seen here is still uploaded at the next present.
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
    // Integer division repeats each source pixel: the corner x = 1599, y = 1199 reads 199 * 320 +
    // 319 = 63999, the last one.
    for (int y = 0; y < 1200; ++y) {
        for (int x = 0; x < 1600; ++x)
            tall.pixels[y * 1600 + x] = Frame.pixels[(y / 6) * 320 + x / 5];
    }
    // Takes the first number for which neither file exists, so earlier shots are kept. A failed
    // write is reported and not retried under another number; with all 10000 taken, nothing is
    // written.
    for (int n = 0; n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/kelvas5-%04d", n);
        std::string base = ScreenshotDir + name;
        if (std::filesystem::exists(base + ".png") || std::filesystem::exists(base + "-4x3.png")) {
            continue;
        }
        std::string error;
        if (!WritePalettedPng(base + ".png", raw, &error) ||
            !WritePalettedPng(base + "-4x3.png", tall, &error)) {
            std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        }
        return;
    }
}

// Host actions run on the first press alone, so holding F12 or Alt+Enter does not repeat them.
// Repeats and releases still go on to the scan code queue.
void HandleKey(const SDL_KeyboardEvent& key, bool pressed) {
    if (pressed && key.repeat == 0) {
        if (key.keysym.scancode == SDL_SCANCODE_F12) WriteScreenshots();
        if ((key.keysym.scancode == SDL_SCANCODE_RETURN ||
             key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
            (key.keysym.mod & KMOD_ALT) != 0) {
            ToggleFullscreen();
        }
    }
    // The demo gets every key, those the host acts on too; its keyboard routine absorbs them.
    uint8_t codes[MaxScanCodeBytes];
    // One key event can yield several bytes, which must be queued in order.
    int count = PcScanCodes(key.keysym.scancode, pressed, codes);
    for (int i = 0; i < count; ++i) QueueScanCode(codes[i]);
}

void PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                // Only asks the program to end; RunHostLoop keeps running until program_done is
                // set.
                QueueExitRequest();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                HandleKey(event.key, event.type == SDL_KEYDOWN);
                break;
            case SDL_AUDIODEVICEREMOVED:
                // Removed capture devices are ignored, as they do not affect playback.
                if (event.adevice.iscapture == 0) NoteAudioDeviceRemoved(event.adevice.which);
                break;
            default:
                break;
        }
    }
}

// Turns the palette indices into ARGB pixels, and skips the work when the latched frame is the one
// already in the texture.
void UploadFrame() {
    CopyLatchedFrame(Frame);
    if (Frame.sequence == UploadedSequence) return;
    UploadedSequence = Frame.sequence;
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        // Packs opaque ARGB: converted levels 255, 128 and 0 give 0xFFFF8000.
        colours[i] = 0xFF000000u | DacLevelTo8Bit[Frame.dac[3 * i]] << 16 |
                     DacLevelTo8Bit[Frame.dac[3 * i + 1]] << 8 |
                     DacLevelTo8Bit[Frame.dac[3 * i + 2]];
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(FrameTexture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < 200; ++y) {
        // The pitch is in bytes and may exceed 320 * 4, so rows are stepped in bytes before the
        // cast.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* source = Frame.pixels + y * 320;
        for (int x = 0; x < 320; ++x) row[x] = colours[source[x]];
    }
    SDL_UnlockTexture(FrameTexture);
}

// The whole-factor texture follows the window's size.
SDL_Texture* Enlarged(const PictureLayout& layout) {
    // Null tells Present to draw FrameTexture straight to the window.
    if (!SDL_RenderTargetSupported(Renderer)) return nullptr;
    // A resize that leaves both factors unchanged keeps the texture. After a failed creation the
    // pointer is null, so the next present tries again.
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

// Runs on each pass while the window is shown, even without a new frame, so resizes and fullscreen
// changes are picked up here.
void Present() {
    UploadFrame();
    int output_w = 0;
    int output_h = 0;
    // Asks for the size in pixels: on a high-DPI screen the window's own size can be smaller.
    SDL_GetRendererOutputSize(Renderer, &output_w, &output_h);
    PictureLayout layout = ComputePictureLayout(output_w, output_h, WindowOptions.aspect,
                                                WindowOptions.integerScaling);
    SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
    SDL_Texture* enlarged = Enlarged(layout);
    if (enlarged != nullptr) {
        SDL_SetRenderTarget(Renderer, enlarged);
        SDL_RenderCopy(Renderer, FrameTexture, nullptr, nullptr);
        // Without this the clear and the final copy would go into the texture instead of the
        // window.
        SDL_SetRenderTarget(Renderer, nullptr);
    }
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    // Paints the bars around dest black; what a presented back buffer holds is undefined, so it is
    // cleared each time.
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, enlarged != nullptr ? enlarged : FrameTexture, nullptr, &dest);
    SDL_RenderPresent(Renderer);
}

void ShowPicture(bool show) {
    if (show == Shown) return;
    if (show) {
        // Forces the current frame to be uploaded when the window comes back.
        UploadedSequence = UINT64_MAX;
        SDL_ShowWindow(Window);
        SDL_RaiseWindow(Window);
    } else {
        SDL_HideWindow(Window);
    }
    Shown = show;
    ApplyCursor();
}

}  // namespace

// Expects the closed state, with all handles null. The window is created hidden and appears once
// RunHostLoop sees a picture requested.
bool OpenHostWindow(const PlatformOptions& options, const std::string& screenshot_dir,
                    std::string* error) {
    WindowOptions = options;
    ScreenshotDir = screenshot_dir;
    // SIGINT and SIGTERM are the platform's own: they take the Escape path.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *error = SDL_GetError();
        return false;
    }
    // The sound kit opens its device later from the program's thread; the subsystem starts here,
    // on SDL's main thread, unless No Sound is forced.
    if (!options.noSound) SDL_InitSubSystem(SDL_INIT_AUDIO);
    PictureRect size = DefaultWindowSize(options.scale, options.aspect);
    WindowedW = size.w;
    WindowedH = size.h;
    Fullscreen = options.fullscreen;
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    Window = SDL_CreateWindow("kelvas5", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, flags);
    if (Window != nullptr) {
        Renderer =
            SDL_CreateRenderer(Window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        // Falls back to any renderer, perhaps without vsync or target textures; RunHostLoop's
        // minimum interval and the null result of Enlarged cover those cases.
        if (Renderer == nullptr) Renderer = SDL_CreateRenderer(Window, -1, 0);
    }
    if (Renderer != nullptr) {
        FrameTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, 320, 200);
    }
    // One test covers three creations, since each is tried only if the one before succeeded. The
    // error text is taken before CloseHostWindow shuts SDL down.
    if (FrameTexture == nullptr) {
        *error = SDL_GetError();
        CloseHostWindow();
        return false;
    }
    SDL_SetTextureScaleMode(FrameTexture, SDL_ScaleModeNearest);
    Shown = false;
    return true;
}

// Handles events and presents until the program's thread sets program_done; closing the window
// does not end the loop by itself.
void RunHostLoop(const std::atomic<bool>& program_done) {
    using Clock = std::chrono::steady_clock;
    // Without a vsync wait the loop would spin; it never presents more often than this.
    constexpr auto MinPresent = std::chrono::microseconds(4000);
    while (!program_done) {
        PumpEvents();
        bool wanted = PictureRequested();
        if (wanted != Shown) {
            ShowPicture(wanted);
            // Sent after the window has changed, so the acknowledgement reports the state actually
            // in force.
            AcknowledgePicture(Shown);
        }
        if (!Shown) {
            // While hidden there is no present to pace the loop, so it waits here before polling
            // events again.
            WaitForHostWork(10);
            continue;
        }
        auto start = Clock::now();
        Present();
        auto spent = Clock::now() - start;
        // A present that took 1000 microseconds is followed by a sleep of 3000; one that waited
        // 16000 for vsync by none.
        if (spent < MinPresent) std::this_thread::sleep_for(MinPresent - spent);
    }
    ShowPicture(false);
}

// Also clears up after a partly failed open, hence the null tests. Textures go before the
// renderer, because destroying the renderer frees its textures and would leave these pointers
// dangling.
void CloseHostWindow() {
    if (EnlargedTexture != nullptr) SDL_DestroyTexture(EnlargedTexture);
    if (FrameTexture != nullptr) SDL_DestroyTexture(FrameTexture);
    if (Renderer != nullptr) SDL_DestroyRenderer(Renderer);
    if (Window != nullptr) SDL_DestroyWindow(Window);
    EnlargedTexture = nullptr;
    FrameTexture = nullptr;
    Renderer = nullptr;
    Window = nullptr;
    EnlargedFactorX = 0;
    EnlargedFactorY = 0;
    Shown = false;
    SDL_Quit();
}
