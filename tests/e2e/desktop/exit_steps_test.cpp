// The exit steps run after the host has stopped. A step that fails there the sound kit's way
// (text mode, then its report) must neither wait on the stopped host's picture handshake nor
// lose its report: the run ends at once, with the kit's line and its exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_outcome.h"
#include "support/run_child.h"
#include "hosts/run.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/video.h"
#include "music/kit_internal.h"
#include "support/expected_outcome.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Display;
bool WindowSeen = false;
Clock::time_point ExitAt;

void CloseFailingTheKitsWay() {
    KitFail("Sound Device not initialized");
}

// Shows the picture, waits until the window is mapped, and ends plainly; the failing step runs
// after the host has stopped.
void ProgramWithAFailingExitStep() {
    SetVideoMode(0x13);
    std::string mapped =
        "DISPLAY=" + Display + " xdotool search --onlyvisible --name '^kelvas5$' >/dev/null 2>&1";
    for (int i = 0; i < 500 && !WindowSeen; ++i) {
        WindowSeen = std::system(mapped.c_str()) == 0;
        if (!WindowSeen) DelayMs(20);
    }
    AddExitStep(CloseFailingTheKitsWay);
    ExitAt = Clock::now();
    ExitProcess(0);
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An environment variable set (or removed) for the scope of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(ExitSteps, AKitFailureAfterTheHostStoppedEndsAtOnceWithItsReport) {
    if (!HaveTool("Xvfb") || !HaveTool("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    XDisplay x;
    ASSERT_FALSE(x.name().empty());
    Display = x.name();
    ScopedEnv display("DISPLAY", Display.c_str());
    ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    std::string work = MakeTempDir("k5-exit-steps");
    std::string start_dir = std::filesystem::current_path().string();
    std::string err_path = work + "/stderr.txt";
    std::fflush(stderr);
    int saved_stderr = dup(2);
    FILE* capture = std::fopen(err_path.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), 2);

    RunOptions options;
    options.desktop.noSound = true;
    int code = RunOnHost(options, ProgramWithAFailingExitStep);
    double exit_seconds = std::chrono::duration<double>(Clock::now() - ExitAt).count();

    std::fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    std::fclose(capture);
    std::filesystem::current_path(start_dir);

    EXPECT_TRUE(WindowSeen) << "the window never showed";
    EXPECT_EQ(code, 1);
    EXPECT_EQ(OwnErrorLines(ReadWhole(err_path)),
              std::vector<std::string>{"MIDAS Error: Sound Device not initialized"});
    // The handshake's timeout is 2 s; the exit itself takes milliseconds.
    EXPECT_LT(exit_seconds, 0.5);
    std::filesystem::remove_all(work);
}

}  // namespace
