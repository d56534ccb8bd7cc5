// The window's events: keys go to the help overlay's toggle, the viewer's keys
// (viewer_keys.h) or the demo as PC scan codes; the close button asks the program to exit; X's
// completion events and a removed audio device go where they belong. What the window itself
// must do comes back to its step.
#pragma once

struct WindowEvents {
    int overlay_toggles = 0;     // F1 or H pressed
    int screenshots = 0;         // F12 pressed
    int fullscreen_toggles = 0;  // Alt+Enter pressed
    bool redraw = false;         // the window lost its contents (exposed, resized, restored)
};

// Handles every event queued; `events` gets what is the window's to do, in addition to what it
// held.
void PumpWindowEvents(WindowEvents& events);
