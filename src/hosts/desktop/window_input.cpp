#include "hosts/desktop/window_input.h"

#include <SDL.h>

#include <array>
#include <cstdint>

#include "hosts/desktop/audio_output.h"
#include "hosts/desktop/scan_codes.h"
#include "hosts/desktop/viewer_keys.h"
#include "hosts/desktop/wayland_pixels.h"
#include "hosts/desktop/x11_pixels.h"
#include "machine/keys.h"

namespace {

// F1 or H (without Ctrl, Alt or the GUI key) shows and hides the help. Neither its press nor
// its release reaches the demo; a key whose press went to the demo keeps its release there.
bool HandleOverlayKey(const SDL_KeyboardEvent& key, bool pressed, WindowEvents& events) {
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
    ++events.overlay_toggles;
    return true;
}

void HandleKey(const SDL_KeyboardEvent& key, bool pressed, WindowEvents& events) {
    if (HandleOverlayKey(key, pressed, events)) return;
    if (pressed && key.repeat == 0) {
        if (key.keysym.scancode == SDL_SCANCODE_F12) ++events.screenshots;
        if ((key.keysym.scancode == SDL_SCANCODE_RETURN ||
             key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
            (key.keysym.mod & KMOD_ALT) != 0) {
            ++events.fullscreen_toggles;
        }
    }
    // The viewer's keys are the host's alone. The demo gets every other key, those the host
    // acts on too (F12, Alt+Enter); its keyboard routine absorbs them.
    if (HandleViewerKey(key, pressed)) return;
    uint8_t codes[MaxScanCodeBytes];
    int count = PcScanCodes(key.keysym.scancode, pressed, codes);
    for (int i = 0; i < count; ++i) QueueScanCode(codes[i]);
}

}  // namespace

void PumpWindowEvents(WindowEvents& events) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                QueueExitRequest();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                HandleKey(event.key, event.type == SDL_KEYDOWN, events);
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
                    events.redraw = true;
                }
                break;
            default:
                break;
        }
    }
    NoteWaylandEvents();  // Wayland: a picture that waited for its frame callback
}
