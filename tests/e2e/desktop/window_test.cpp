// A real window on a real X server (Xvfb): the picture shows, and Escape typed with xdotool
// ends the run with the Escape line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "hosts/capture/png.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

TEST(RealWindow, ShowsThePictureAndEndsOnEscape) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "xdpyinfo"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XDisplay x(1280, 1024, false);
    ASSERT_TRUE(x.ready()) << x.error();

    ChildResult result;
    std::atomic<bool> done{false};
    std::thread demo([&] {
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--nosound"};
        run.workDir = BuildPath("data");
        run.env = {"DISPLAY=" + x.name()};
        run.timeoutSeconds = 60;
        result = RunChild(run);
        done = true;
    });

    // Once the program's own window is mapped, the title animation runs with its noise: the
    // screen is polled until it shows it.
    std::string id = WaitForWindow(x, "kelvas5", 40);
    EXPECT_FALSE(id.empty()) << "no window";
    std::string shot = MakeTempDir("k5-window") + "/shot.png";
    int lit = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (lit <= 10000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (x.Run("import -window root -depth 8 -type Palette PNG8:" + shot) != 0) continue;
        PalettedImage image;
        std::string error;
        if (!ReadPalettedPng(shot, image, &error)) continue;
        lit = 0;
        for (uint8_t p : image.pixels) {
            const uint8_t* c = &image.palette[3 * p];
            if (c[0] + c[1] + c[2] > 60) ++lit;
        }
    }
    EXPECT_GT(lit, 10000) << "the window shows nothing";

    // The key goes to the program's own window; on a busy machine it is sent again until the
    // program ends, to a window found again each time.
    for (int attempt = 0; attempt < 20 && !done; ++attempt) {
        id = WaitForWindow(x, "kelvas5", 10);
        if (!id.empty()) x.Run("xdotool windowfocus --sync " + id + " key Escape 2>/dev/null");
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    demo.join();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.\n");
    std::filesystem::remove_all(std::filesystem::path(shot).parent_path());
}

}  // namespace
