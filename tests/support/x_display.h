// A private X display for tests: Xvfb on a free display number (Xvfb picks it, -displayfd),
// optionally with the openbox window manager, stopped by process id at the end.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class XDisplay {
public:
    // Starts Xvfb with a `width` x `height` screen and `server_args` (say, an extension left
    // out), and openbox if `window_manager`.
    XDisplay(int width = 1024, int height = 768, bool window_manager = false,
             const std::vector<std::string>& server_args = {});
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ~XDisplay();

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }  // ":N"
    const std::string& error() const { return error_; }
    pid_t pid() const { return xvfb_; }  // the X server's, for tests that take it away
    // The environment of a program that is to use this display and no other: DISPLAY, SDL's X11
    // driver named (so a failure is its own, not a Wayland probe's), WAYLAND_DISPLAY removed.
    std::vector<std::string> ClientEnv() const {
        return {"DISPLAY=" + name_, "SDL_VIDEODRIVER=x11", "WAYLAND_DISPLAY"};
    }
    // The window manager's process: -1 without one, else whether it still runs.
    bool WindowManagerRuns() const;
    // Runs a shell command with DISPLAY set to this display; its exit code.
    int Run(const std::string& command) const;
    // The same, with its stdout.
    std::string Output(const std::string& command) const;

private:
    std::string name_;
    std::string error_;
    std::string home_;
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    bool ready_ = false;
};

bool HaveTool(const char* name);

// A program's top-level window on an X display, found by its title once it is mapped.
struct WindowGeometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool found = false;
};
// Waits (up to `seconds`) for a visible window titled exactly `title`; its id, or "".
std::string WaitForWindow(const XDisplay& x, const std::string& title, double seconds);
WindowGeometry GeometryOf(const XDisplay& x, const std::string& id);
