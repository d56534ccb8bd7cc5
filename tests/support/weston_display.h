// A private Wayland compositor for tests: Weston drawing with pixman into a window of a private
// Xvfb (its x11 back end: Weston's headless back end has no seat, without which SDL 2.26's
// Wayland driver crashes), in a runtime directory of its own, stopped by process id at the end.
// Keys typed into the X window with xdotool reach the Wayland client Weston has focused, and
// the X window's contents are Weston's output.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "support/x_display.h"

class WestonDisplay {
public:
    // An output of `width` x `height` in Weston's units, `scale` output pixels to a unit.
    explicit WestonDisplay(int width = 1200, int height = 960, int scale = 1);
    WestonDisplay(const WestonDisplay&) = delete;
    WestonDisplay& operator=(const WestonDisplay&) = delete;
    ~WestonDisplay();

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    // The X display Weston draws on and takes its input from.
    const XDisplay& x() const { return *x_; }
    // Weston's window on it, whose pixels are the output's.
    const std::string& window() const { return window_; }
    // What a client needs to reach this compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
    std::vector<std::string> ClientEnv() const;

private:
    std::unique_ptr<XDisplay> x_;
    std::string runtime_;
    std::string window_;
    std::string error_;
    pid_t weston_ = -1;
    bool ready_ = false;
};
