// The window under a real window manager (openbox on Xvfb): --fullscreen fills the screen with
// the 4:3 picture centred, Alt+Enter toggles both ways, the window opens on the screen, and a
// --scale too large for the desktop shrinks to the largest that fits with the window manager's
// frame around it (1280x960 would not, on a 1280x1024 screen), with one line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/diag_log.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

constexpr int ScreenW = 1280;
constexpr int ScreenH = 1024;
constexpr const char* EscapeLine = "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.";

// The demo in a window on `x`, in the background; Escape ends it.
class WindowedDemo {
public:
    WindowedDemo(const XDisplay& x, std::vector<std::string> args, std::string data = "") : x_(x) {
        temp_ = MakeTempDir("k5-wm");
        run_.args = {BuildPath("kelvas5"), "--nosound"};
        for (const std::string& a : args) run_.args.push_back(a);
        run_.workDir = data.empty() ? BuildPath("data") : data;
        run_.env = x.ClientEnv();
        run_.env.push_back("KELVAS5_DIAG=" + diag());
        run_.timeoutSeconds = 120;
        thread_ = std::thread([this] {
            result_ = RunChild(run_);
            done_ = true;
        });
    }
    ~WindowedDemo() {
        if (thread_.joinable()) Escape();
        std::filesystem::remove_all(temp_);
    }
    std::string diag() const { return temp_ + "/diag.log"; }
    // The key goes to the program's own window once it is mapped, again until the program ends:
    // a busy machine may map it late or drop a key sent too early.
    const ChildResult& Escape() {
        for (int attempt = 0; attempt < 20 && !done_; ++attempt) {
            std::string id = WaitForWindow(x_, "kelvas5", 10);
            if (!id.empty())
                x_.Run("xdotool windowactivate --sync " + id + " key Escape 2>/dev/null");
            WaitUntil([this] { return done_.load(); }, 3);
        }
        if (thread_.joinable()) thread_.join();
        return result_;
    }
    const ChildResult& result() const { return result_; }
    // For a window that never showed: whether the program still runs, and its log's last lines.
    std::string State() const {
        std::string state = done_ ? "the program ended with exit code " +
                                        std::to_string(result_.exitCode) + ": " + result_.err
                                  : std::string("the program still runs");
        std::ifstream log(diag());
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        size_t from = lines.size() > 8 ? lines.size() - 8 : 0;
        state += "; its log ends:";
        for (size_t i = from; i < lines.size(); ++i) state += "\n  " + lines[i];
        return state;
    }

private:
    const XDisplay& x_;
    std::string temp_;
    ChildRun run_;
    ChildResult result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

bool HasTools() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"}) {
        if (!HaveTool(tool)) return false;
    }
    return true;
}

bool OnScreen(const WindowGeometry& g) {
    return g.found && g.x >= 0 && g.y >= 0 && g.x + g.w <= ScreenW && g.y + g.h <= ScreenH;
}

TEST(WindowManager, FullscreenFillsTheScreenAndAltEnterTogglesBothWays) {
    if (!HasTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool or x11-utils is not installed";
    XDisplay x(ScreenW, ScreenH, true);
    ASSERT_TRUE(x.ready()) << x.error();
    // A --scale too large for the desktop: fullscreen, nothing is said of it; Alt+Enter gives
    // the largest window that fits (3, 960x720).
    WindowedDemo demo(x, {"--fullscreen", "--scale", "16"});
    std::string id = WaitForWindow(x, "kelvas5", 60);
    ASSERT_FALSE(id.empty()) << "no window; " << demo.State();

    auto geometry_is = [&](int gx, int gy, int gw, int gh) {
        return WaitUntil(
            [&] {
                WindowGeometry g = GeometryOf(x, id);
                return g.found && g.x == gx && g.y == gy && g.w == gw && g.h == gh;
            },
            20);
    };
    // Fullscreen: the whole screen, the 4:3 picture centred with bars above and below.
    EXPECT_TRUE(geometry_is(0, 0, ScreenW, ScreenH));
    EXPECT_TRUE(WaitUntil(
        [&] { return FileHasLine(demo.diag(), "picture: output 1280x1024 dest 0,32 1280x960"); },
        20));

    // Alt+Enter: a window of the largest size that fits, on the screen.
    x.Run("xdotool windowactivate --sync " + id + " key alt+Return");
    EXPECT_TRUE(WaitUntil(
        [&] {
            WindowGeometry g = GeometryOf(x, id);
            return g.w == 960 && g.h == 720 && OnScreen(g);
        },
        20))
        << "not back to a 960x720 window";
    EXPECT_TRUE(WaitUntil(
        [&] { return FileHasLine(demo.diag(), "picture: output 960x720 dest 0,0 960x720"); }, 20));

    // And back to fullscreen.
    x.Run("xdotool windowactivate --sync " + id + " key alt+Return");
    EXPECT_TRUE(geometry_is(0, 0, ScreenW, ScreenH));

    const ChildResult& result = demo.Escape();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(EscapeLine) + "\n");
    EXPECT_EQ(result.err, "");
}

TEST(WindowManager, ScaleLargerThanTheDesktopShrinksToTheLargestThatFits) {
    if (!HasTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool or x11-utils is not installed";
    XDisplay x(ScreenW, ScreenH, true);
    ASSERT_TRUE(x.ready()) << x.error();
    WindowedDemo demo(x, {"--scale", "5"});
    std::string id = WaitForWindow(x, "kelvas5", 60);
    ASSERT_FALSE(id.empty()) << "no window; " << demo.State();
    WindowGeometry g;
    EXPECT_TRUE(WaitUntil(
        [&] {
            g = GeometryOf(x, id);
            return g.w == 960 && g.h == 720;
        },
        20))
        << g.w << "x" << g.h;
    EXPECT_TRUE(OnScreen(g)) << g.x << "," << g.y << " " << g.w << "x" << g.h;
    const ChildResult& result = demo.Escape();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "kelvas5: --scale 5 (1600x1200) does not fit the desktop (1280x1024); using "
              "--scale 3 (960x720)\n");
}

// A minimised window: the music and the scenes go on as in a shown one.
TEST(WindowManager, MinimisedWindowKeepsTheScenesGoing) {
    if (!HasTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool or x11-utils is not installed";
    XDisplay x(ScreenW, ScreenH, true);
    ASSERT_TRUE(x.ready()) << x.error();
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    WindowedDemo demo(x, {}, data);
    std::string id = WaitForWindow(x, "kelvas5", 60);
    ASSERT_FALSE(id.empty()) << "no window; " << demo.State();
    // --sync waits for the unmap; the window manager marks the window iconic after it.
    x.Run("xdotool windowminimize --sync " + id);
    std::string state;
    EXPECT_TRUE(WaitUntil(
        [&] {
            state = x.Output("xprop -id " + id + " WM_STATE 2>&1");
            return state.find("Iconic") != std::string::npos;
        },
        30))
        << "not iconic; WM_STATE: " << state;
    // The fast data set reaches its third scene 2.5 s in, its end at 14 s.
    EXPECT_TRUE(WaitUntil([&] { return FileHasLine(demo.diag(), "scene scene=3"); }, 30));
    EXPECT_TRUE(WaitUntil([&] { return FileHasLine(demo.diag(), "end scene=5"); }, 60));
    const ChildResult& result = demo.Escape();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Tee minulle lapsi! Tee! Ole kiltti!\n");
    std::filesystem::remove_all(data);
}

// Without --scale: the largest whole scale of 320x240 within three quarters of the screen, and
// the window carries the program's icon for the window manager.
struct ScreenCase {
    int screen_w, screen_h;
    int window_w, window_h;
};

class DefaultWindow : public testing::TestWithParam<ScreenCase> {};

TEST_P(DefaultWindow, LargestWholeScaleInThreeQuartersOfTheScreen) {
    if (!HasTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool or x11-utils is not installed";
    const ScreenCase& c = GetParam();
    XDisplay x(c.screen_w, c.screen_h, true);
    ASSERT_TRUE(x.ready()) << x.error();
    WindowedDemo demo(x, {});
    std::string id = WaitForWindow(x, "kelvas5", 60);
    ASSERT_FALSE(id.empty()) << "no window; " << demo.State();
    WindowGeometry g;
    EXPECT_TRUE(WaitUntil(
        [&] {
            g = GeometryOf(x, id);
            return g.w == c.window_w && g.h == c.window_h;
        },
        20))
        << g.w << "x" << g.h;
    EXPECT_NE(x.Output("xprop -id " + id + " _NET_WM_ICON").find("Icon (64 x 64)"),
              std::string::npos)
        << "no 64x64 icon on the window";
    const ChildResult& result = demo.Escape();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Screens, DefaultWindow,
                         testing::Values(ScreenCase{3840, 2160, 1920, 1440},
                                         ScreenCase{1920, 1080, 960, 720}),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return std::to_string(info.param.screen_w) + "x" +
                                    std::to_string(info.param.screen_h);
                         });

}  // namespace
