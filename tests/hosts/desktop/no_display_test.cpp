// The window's host with no display to open: one line, and the program never starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hosts/desktop/desktop_run.h"

namespace {

// Clears the variables that could lead to a display or a driver, runs the desktop host with stderr
// captured, then restores them and resets the machine before checking the exit code, the message
// and that the program was not called.
TEST(Host, NoDisplayIsOneLineAndExitCode1) {
    std::string saved[3];
    const char* names[3] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    for (int i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        saved[i] = value ? value : "";
        unsetenv(names[i]);
    }
    // Static, so the lambda can set it without a capture; cleared below in case the test is
    // repeated.
    static bool ran;
    ran = false;
    testing::internal::CaptureStderr();
    int code = RunDesktop("", MachineConfig{}, DesktopOptions{}, [] { ran = true; });
    std::string err = testing::internal::GetCapturedStderr();
    for (int i = 0; i < 3; ++i) {
        if (!saved[i].empty()) setenv(names[i], saved[i].c_str(), 1);
    }
    ResetMachine();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(err,
              "kelvas5: no display found; use --record DIR to write the frames to files "
              "instead\n");
}

}  // namespace
