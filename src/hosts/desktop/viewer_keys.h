// The viewer's keys in the window: pause, seek, scenes, restart, loop, mute and volume. They are
// the host's alone: neither their presses nor their releases reach the demo's keyboard, so a
// run where only they are pressed is to the demo one where nothing is. Every other key (Escape
// among them) goes to the demo as before.
#pragma once
#include <SDL.h>

#include <array>

struct ViewerAction {
    enum Kind { None, Pause, Seek, Scene, SceneStep, Restart, Mute, Volume, Loop };
    Kind kind = None;
    int amount = 0;  // Seek: seconds; Scene: 1 to 5; SceneStep and Volume: steps, -1 or +1
    bool operator==(const ViewerAction&) const = default;
};

// The viewer's action of a key, None when it is not one of the viewer's. With Ctrl, Alt or the
// GUI key held no key is the viewer's (Alt+Enter is fullscreen); Shift does not matter (+ is
// Shift and = on many keyboards). Keys by place (arrows, digits) go by scancode, keys by name
// (M, L, + and -) by the layout's key.
ViewerAction ViewerActionOf(const SDL_Keysym& key);
// Held down, seeks and volume steps repeat; the toggles do not.
bool ViewerActionRepeats(ViewerAction::Kind kind);

// Which presses the viewer took, so that each release and repeat goes where its press went
// (a modifier let go in between changes nothing).
class ViewerKeys {
public:
    // True when the event is the viewer's and must not reach the demo; `action` is what to do
    // now (None for a release, or for a repeat of a toggle).
    bool Take(const SDL_KeyboardEvent& key, bool pressed, ViewerAction* action);

private:
    std::array<ViewerAction, SDL_NUM_SCANCODES> taken_{};  // by scancode, while held
};

// The window's event loop: true when the event was the viewer's, its action done.
bool HandleViewerKey(const SDL_KeyboardEvent& key, bool pressed);
