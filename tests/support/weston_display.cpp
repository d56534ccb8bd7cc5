/*
 * Starts Weston inside a private X display and finds its window there, so that tests can drive a
 * Wayland client through X. The constructor does all the work and waits for the result, leaving
 * either `ready_` true or a reason in `error_`. ClientEnv then points clients at the compositor,
 * and the destructor takes everything down in reverse.
 */
#include "support/weston_display.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/run_child.h"

namespace {
constexpr const char* SocketName = "wayland-k5";
}

WestonDisplay::WestonDisplay(int width, int height, int scale) {
    if (!HaveTool("weston") || !HaveTool("xdotool")) {
        error_ = "weston or xdotool is not installed";
        return;
    }
    // Room for the output's window, whose size is in output pixels.
    x_ = std::make_unique<XDisplay>(width * scale + 64, height * scale + 64);
    if (!x_->ready()) {
        error_ = x_->error();
        return;
    }
    runtime_ = MakeTempDir("k5-weston-run");
    chmod(runtime_.c_str(), 0700);
    std::string log = runtime_ + "/weston.log";
    weston_ = fork();
    if (weston_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        setenv("DISPLAY", x_->name().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // Weston is left with the private X display alone, with no way to the session the test was
        // started from.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("WAYLAND_SOCKET");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::string socket = std::string("--socket=") + SocketName;
        std::string w = "--width=" + std::to_string(width);
        std::string h = "--height=" + std::to_string(height);
        std::string s = "--scale=" + std::to_string(scale);
        std::string log_arg = "--log=" + log;
        execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
               "--idle-time=0", socket.c_str(), w.c_str(), h.c_str(), s.c_str(), log_arg.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Ready once its output's window is up on the X display and its socket takes clients.
    std::string socket_path = runtime_ + "/" + SocketName;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (window_.empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "weston did not start (its log: " + log + ")";
            return;
        }
        // The window is searched for only once the socket exists, so a non-empty `window_` means
        // both are there. xdotool prints one id per line, and the first is kept.
        if (std::filesystem::exists(socket_path)) {
            std::istringstream ids(x_->Output(
                "xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null"));
            std::getline(ids, window_);
        }
        if (window_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ready_ = true;
}

WestonDisplay::~WestonDisplay() {
    // Weston is a client of the X display, so it goes first; its runtime directory is removed once
    // it no longer uses it.
    StopChild(weston_);
    x_.reset();
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
}

std::vector<std::string> WestonDisplay::ClientEnv() const {
    // The socket name is relative and is looked up under XDG_RUNTIME_DIR, so a client needs both
    // entries.
    return {std::string("WAYLAND_DISPLAY=") + SocketName, "XDG_RUNTIME_DIR=" + runtime_};
}
