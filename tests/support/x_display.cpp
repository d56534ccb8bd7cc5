/*
 * Starts a private Xvfb server, and openbox on request, as child processes, then gives tests shell
 * commands and window lookups bound to that display. The constructor does all the starting in
 * order: server, display number, window manager, and only then the ready flag, so every early
 * return leaves that flag false. Run and Output prefix a command with the stored display name. The
 * window helpers are built on Output and parse the text that xdotool and xwininfo print. The
 * destructor ends whatever was started, also after a failed start.
 */
#include "support/x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/run_child.h"

bool HaveTool(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

XDisplay::XDisplay(int width, int height, bool window_manager,
                   const std::vector<std::string>& server_args) {
    if (!HaveTool("Xvfb") || (window_manager && !HaveTool("openbox"))) {
        error_ = window_manager ? "Xvfb or openbox is not installed" : "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    // For the default size this gives "1024x768x24", the last number being the colour depth.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    xvfb_ = fork();
    if (xvfb_ == 0) {
        close(fds[0]);
        // The descriptors from pipe() stay open across execvp under the same numbers, so the write
        // end can be named to Xvfb as plain text.
        std::string fd = std::to_string(fds[1]);
        int devnull = open("/dev/null", 1);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-screen",
                                         "0",    screen,       "-nolisten", "tcp"};
        args.insert(args.end(), server_args.begin(), server_args.end());
        std::vector<char*> argv;
        // These pointers refer into the strings of args, so args must not change between here and
        // execvp.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers that fork
        // copied from the test process, and it closes the pipe, which ends the parent's read.
        _exit(127);
    }
    // The parent must drop its own write end: while it is open, the read below would never see end
    // of file if Xvfb died without writing.
    close(fds[1]);
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // End of file came before any digit, so the server ended or closed the pipe without choosing a
    // display.
    if (number.empty()) {
        error_ = "Xvfb did not start";
        return;
    }
    name_ = ":" + number;
    if (window_manager) {
        // A home of its own keeps the user's openbox settings out of the tests; the destructor
        // deletes it.
        home_ = MakeTempDir("k5-wm-home");
        wm_ = fork();
        if (wm_ == 0) {
            int devnull = open("/dev/null", 1);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            setenv("DISPLAY", name_.c_str(), 1);
            setenv("HOME", home_.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // openbox puts up its check window early in its start-up; it manages windows once it
        // has also taken on the windows already there (_NET_CLIENT_LIST) and laid out the
        // desktop (_NET_WORKAREA). A window mapped before that may never be managed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::string root = Output(
                "xprop -root _NET_SUPPORTING_WM_CHECK _NET_CLIENT_LIST _NET_WORKAREA 2>/dev/null");
            std::string missing;
            for (const char* name :
                 {"_NET_SUPPORTING_WM_CHECK(", "_NET_CLIENT_LIST(", "_NET_WORKAREA("}) {
                // xprop prints a property that is set as NAME(TYPE) and an absent one as "NAME:
                // not found", so the opening bracket in the search text is what tells them apart.
                if (root.find(name) == std::string::npos) missing += std::string(" ") + name;
            }
            if (missing.empty()) break;
            // An openbox that has exited ends the wait at once instead of using up the whole
            // minute.
            if (std::chrono::steady_clock::now() > deadline || !WindowManagerRuns()) {
                error_ = "openbox did not finish starting (" +
                         std::string(WindowManagerRuns() ? "still running" : "it exited") +
                         "; the root lacks" + missing + ")";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ready_ = true;
}

bool XDisplay::WindowManagerRuns() const {
    // Asked without reaping it, so the destructor still stops and reaps it.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when the child has not ended, and then si_pid stays 0;
    // for an ended child it holds the child's id.
    return wm_ > 0 &&
           waitid(P_PID, static_cast<id_t>(wm_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// The window manager goes first, while its server is still up, and its home is removed once both
// have been dealt with.
XDisplay::~XDisplay() {
    StopChild(wm_);
    StopChild(xvfb_);
    if (!home_.empty()) std::filesystem::remove_all(home_);
}

int XDisplay::Run(const std::string& command) const {
    // Exported, so every command of a pipeline or list talks to this display.
    std::string line = "export DISPLAY=" + name_ + "; " + command;
    int status = std::system(line.c_str());
    // The upper bits of the status hold the exit code, so it has to be unpacked; a shell ended by
    // a signal has none and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string XDisplay::Output(const std::string& command) const {
    // Exported, so every command of a pipeline or list talks to this display.
    std::string line = "export DISPLAY=" + name_ + "; " + command;
    std::string out;
    FILE* pipe = popen(line.c_str(), "r");
    // A failed popen looks the same to the caller as a command that printed nothing; the exit
    // status is not reported either.
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

std::string WaitForWindow(const XDisplay& x, const std::string& title, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    // The time is checked only between searches, so the last one may finish after the deadline,
    // and a wait of 0 seconds makes no search here.
    while (std::chrono::steady_clock::now() < deadline) {
        std::string out =
            x.Output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
        std::istringstream lines(out);
        std::string id;
        // xdotool prints one id per line; if several windows match, the first is taken.
        if (std::getline(lines, id) && !id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What there is instead, for the failure's report: windows of that name however they stand.
    std::string all = x.Output("xdotool search --name '^" + title + "$' 2>&1");
    std::fprintf(stderr,
                 "no visible window named %s in %.0f s (window manager running: %s); windows of "
                 "that name: %s\n",
                 title.c_str(), seconds, x.WindowManagerRuns() ? "yes" : "no or none",
                 all.empty() ? "none" : "");
    std::istringstream ids(all);
    for (std::string id; std::getline(ids, id);) {
        std::string state =
            x.Output("xwininfo -id " + id + " 2>&1 | grep -E 'Map State|geometry'; xprop -id " +
                     id + " WM_STATE _NET_WM_STATE 2>&1");
        std::fprintf(stderr, "  %s: %s", id.c_str(), state.c_str());
    }
    return "";
}

WindowGeometry GeometryOf(const XDisplay& x, const std::string& id) {
    WindowGeometry g;
    // The client area's place on the root, whatever frame the window manager put around it.
    std::string out = x.Output("xwininfo -id " + id + " 2>/dev/null");
    std::istringstream lines(out);
    std::string line;
    int got = 0;
    // Takes the number after the first colon, and atoi skips the blanks: "  Width: 640" gives 640,
    // and a window left of the screen edge gives a negative x.
    auto value = [](const std::string& l) { return std::atoi(l.substr(l.find(':') + 1).c_str()); };
    while (std::getline(lines, line)) {
        if (line.find("Absolute upper-left X:") != std::string::npos) g.x = value(line), ++got;
        if (line.find("Absolute upper-left Y:") != std::string::npos) g.y = value(line), ++got;
        if (line.find("  Width:") != std::string::npos) g.w = value(line), ++got;
        if (line.find("  Height:") != std::string::npos) g.h = value(line), ++got;
    }
    // All four lines must have been seen. For a window that is gone, xwininfo's error text is
    // discarded, nothing matches, and found stays false with zeros in the rest.
    g.found = got == 4;
    return g;
}
