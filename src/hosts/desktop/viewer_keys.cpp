/*
 * Turns the window's key events into playback and volume actions and tells the caller which events
 * to keep from the demo. HandleViewerKey passes each event to one shared ViewerKeys, whose Take
 * looks up a first press with ViewerActionOf and remembers the answer by scancode. Repeats and the
 * release follow that remembered answer instead of a new lookup, so releases must be passed in as
 * well as presses. Perform then carries out whatever action Take hands back.
 */
#include "hosts/desktop/viewer_keys.h"

#include "hosts/desktop/volume.h"
#include "machine/diag.h"
#include "machine/transport.h"

namespace {

constexpr int SeekSeconds = 5;

// Remembers held keys between calls and has no lock, so HandleViewerKey must stay on one thread.
ViewerKeys WindowKeys;  // the host's thread's

void Perform(const ViewerAction& action) {
    switch (action.kind) {
        case ViewerAction::Pause:
            TogglePause();
            DiagnosticLog("viewer: pause toggled");
            break;
        case ViewerAction::Seek:
            SeekBy(action.amount);
            DiagnosticLog("viewer: seek by %+d s", action.amount);
            break;
        case ViewerAction::Scene:
            SeekToScene(action.amount);
            DiagnosticLog("viewer: scene %d", action.amount);
            break;
        case ViewerAction::SceneStep:
            SeekSceneBy(action.amount);
            DiagnosticLog("viewer: scene step %+d", action.amount);
            break;
        case ViewerAction::Restart:
            Restart();
            DiagnosticLog("viewer: restart");
            break;
        case ViewerAction::Loop:
            ToggleLooping();
            DiagnosticLog("viewer: looping toggled");
            break;
        case ViewerAction::Mute:
            ToggleHostMute();
            break;
        case ViewerAction::Volume:
            StepHostVolume(action.amount);
            break;
        // Reached for a release or a toggle's repeat: the event is used up but nothing happens.
        case ViewerAction::None:
            break;
    }
}

}  // namespace

ViewerAction ViewerActionOf(const SDL_Keysym& key) {
    if ((key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return {};
    switch (key.scancode) {
        case SDL_SCANCODE_SPACE:
            return {ViewerAction::Pause};
        case SDL_SCANCODE_LEFT:
            return {ViewerAction::Seek, -SeekSeconds};
        case SDL_SCANCODE_RIGHT:
            return {ViewerAction::Seek, SeekSeconds};
        case SDL_SCANCODE_PAGEUP:
            return {ViewerAction::SceneStep, -1};
        case SDL_SCANCODE_PAGEDOWN:
            return {ViewerAction::SceneStep, 1};
        case SDL_SCANCODE_HOME:
            return {ViewerAction::Restart};
        case SDL_SCANCODE_KP_PLUS:
            return {ViewerAction::Volume, 1};
        case SDL_SCANCODE_KP_MINUS:
            return {ViewerAction::Volume, -1};
        default:
            break;
    }
    // Relies on SDL numbering these digits consecutively: the 3 key gives 2 + 1, scene 3.
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_5) {
        return {ViewerAction::Scene, key.scancode - SDL_SCANCODE_1 + 1};
    }
    if (key.scancode >= SDL_SCANCODE_KP_1 && key.scancode <= SDL_SCANCODE_KP_5) {
        return {ViewerAction::Scene, key.scancode - SDL_SCANCODE_KP_1 + 1};
    }
    // Tried last, so place wins over name: a key in the 1 to 5 positions picks a scene whatever
    // symbol the layout gives it.
    switch (key.sym) {
        case SDLK_m:
            return {ViewerAction::Mute};
        case SDLK_l:
            return {ViewerAction::Loop};
        case SDLK_PLUS:
        case SDLK_EQUALS:
            return {ViewerAction::Volume, 1};
        case SDLK_MINUS:
            return {ViewerAction::Volume, -1};
        default:
            return {};
    }
}

// Scene steps are left out, so holding Page Down moves one scene only.
bool ViewerActionRepeats(ViewerAction::Kind kind) {
    return kind == ViewerAction::Seek || kind == ViewerAction::Volume;
}

bool ViewerKeys::Take(const SDL_KeyboardEvent& key, bool pressed, ViewerAction* action) {
    *action = {};
    int code = key.keysym.scancode;
    if (code < 0 || code >= SDL_NUM_SCANCODES) return false;
    ViewerAction& held = taken_[code];
    if (!pressed) {
        // Read before the entry is cleared, since the answer depends on what the press stored.
        bool taken = held.kind != ViewerAction::None;
        held = {};
        return taken;
    }
    // A press whose entry is still set counts as a repeat even without SDL's repeat flag, so a
    // toggle cannot fire twice before its release.
    if (key.repeat != 0 || held.kind != ViewerAction::None) {
        // Held down: the first press decided, whatever the modifiers are now.
        if (held.kind == ViewerAction::None) return false;
        if (ViewerActionRepeats(held.kind)) *action = held;
        return true;
    }
    // None is stored too. Space pressed with Ctrl goes to the demo, and its repeats and release
    // follow it there even if Ctrl is let go first.
    held = ViewerActionOf(key.keysym);
    *action = held;
    return held.kind != ViewerAction::None;
}

bool HandleViewerKey(const SDL_KeyboardEvent& key, bool pressed) {
    ViewerAction action;
    if (!WindowKeys.Take(key, pressed, &action)) return false;
    Perform(action);
    return true;
}
