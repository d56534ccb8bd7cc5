// A native Wayland window under a private Weston: the demo plays through the host's own
// shared-memory buffers (the diagnostic log's window line says so, with the compositor's
// presentation times), takes its keys, and Weston's output shows exactly the scaler's picture
// of the frame `--record` writes at the start of scene 2, at the output's own resolution on a
// scale-2 output; Escape ends it. With an X display named too, the program still takes Wayland,
// and X11 where the Wayland display named has no compositor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/shared/native/png.h"
#include "e2e/desktop/expected_window.h"
#include "support/fast_data.h"
#include "support/diag_log.h"
#include "support/run_child.h"
#include "support/weston_display.h"
#include "support/x_display.h"

namespace {

struct WaylandCase {
    const char* name;
    int scale;             // the output's
    bool x_display_named;  // DISPLAY set as well (XWayland's situation)
};

void PrintTo(const WaylandCase& c, std::ostream* out) {
    *out << c.name;
}

struct Rgb {
    std::vector<unsigned char> pixels;
    int w = 0;
    int h = 0;
};

// Weston's output as 8-bit RGB, read from its X window.
Rgb OutputRgb(const WestonDisplay& weston, const std::string& file) {
    Rgb out;
    std::string size = weston.x().Output("xwininfo -id " + weston.window() +
                                         " | sed -n 's/^  Width: //p; s/^  Height: //p'");
    std::istringstream(size) >> out.w >> out.h;
    if (out.w <= 0 || out.h <= 0 ||
        weston.x().Run("import -window " + weston.window() + " -depth 8 RGB:" + file +
                       " 2>/dev/null") != 0) {
        return Rgb{};
    }
    std::ifstream in(file, std::ios::binary);
    out.pixels.assign(std::istreambuf_iterator<char>(in), {});
    if (out.pixels.size() != static_cast<size_t>(out.w) * out.h * 3) return Rgb{};
    return out;
}

// Whether `part` appears pixel for pixel somewhere in `whole` (the window is where Weston put
// it, its title bar above).
bool Contains(const Rgb& whole, const Rgb& part) {
    if (part.w > whole.w || part.h > whole.h || part.pixels.empty()) return false;
    auto pixel = [](const Rgb& image, int x, int y) {
        return &image.pixels[(static_cast<size_t>(y) * image.w + x) * 3];
    };
    for (int y = 0; y + part.h <= whole.h; ++y) {
        for (int x = 0; x + part.w <= whole.w; ++x) {
            bool same = true;
            for (int row = 0; row < part.h && same; ++row) {
                same = std::equal(pixel(part, 0, row), pixel(part, 0, row) + part.w * 3,
                                  pixel(whole, x, y + row));
            }
            if (same) return true;
        }
    }
    return false;
}

// The last "picture: output WxH" of the log: the window's size in output pixels.
bool PictureOutputSize(const std::string& log, int* w, int* h) {
    std::ifstream in(log);
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("picture: output ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "picture: output %dx%d", w, h) == 2) {
            found = true;
        }
    }
    return found;
}

// The count of pictures the compositor reported shown, from the log's closing figures.
long long PresentedCount(const std::string& log) {
    std::ifstream in(log);
    long long presented = -1;
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("presented=");
        if (line.find("wayland figures:") != std::string::npos && at != std::string::npos) {
            presented = std::atoll(line.c_str() + at + 10);
        }
    }
    return presented;
}

class WaylandWindow : public testing::TestWithParam<WaylandCase> {};

TEST_P(WaylandWindow, PlaysThroughItsOwnBuffersShowsTheScaledFrameAndEndsOnEscape) {
    for (const char* tool : {"weston", "Xvfb", "xdotool", "import"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const WaylandCase& c = GetParam();
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-wayland-window");

    ChildRun record;
    record.args = {
        BuildPath("kelvas5"), "--record", temp + "/rec", "--start-at", "scene2", "--data", data};
    ChildResult recorded = RunChild(record);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    PalettedImage frame;
    std::string error;
    ASSERT_TRUE(ReadPalettedPng(temp + "/rec/frame-000000.png", frame, &error)) << error;

    WestonDisplay weston(1200, 960, c.scale);
    ASSERT_TRUE(weston.ready()) << weston.error();
    std::string diag = temp + "/diag.log";
    ChildResult result;
    std::atomic<bool> done{false};
    std::thread demo([&] {
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--nosound", "--scale", "3", "--data", data};
        run.env = weston.ClientEnv();
        run.env.push_back("KELVAS5_DIAG=" + diag);
        run.env.push_back(c.x_display_named ? "DISPLAY=" + weston.x().name() : "DISPLAY=");
        run.timeoutSeconds = 120;
        result = RunChild(run);
        done = true;
    });
    // Keys go to Weston's window on the X display, and from there to the focused Wayland window.
    auto type = [&](const std::string& key) {
        weston.x().Run("xdotool windowfocus --sync " + weston.window() + " key " + key);
    };
    // Ends the run the Escape way, typed again on a busy machine until the program has ended.
    auto end_run = [&] {
        for (int attempt = 0; attempt < 20 && !done; ++attempt) {
            type("Escape");
            WaitUntil([&] { return done.load(); }, 3);
        }
        demo.join();
    };

    bool shown = WaitUntil([&] { return FileHasLine(diag, "first frame shown"); }, 60);
    EXPECT_TRUE(shown) << "no picture";
    EXPECT_TRUE(FileHasLine(diag,
                            "video driver wayland, own scaler into Wayland shm buffers, "
                            "presentation times"))
        << "not the host's own buffers on Wayland";
    bool paused = false;
    for (int attempt = 0; shown && attempt < 10 && !paused; ++attempt) {
        type("space");
        paused = WaitUntil([&] { return FileHasLine(diag, "pause at"); }, 3);
    }
    if (!paused) {
        end_run();
        FAIL() << "the demo did not pause";
    }
    type("2");

    int w = 0;
    int h = 0;
    ASSERT_TRUE(PictureOutputSize(diag, &w, &h));
    // The default window (960x720 in Weston's units) at the output's resolution.
    EXPECT_EQ(w, 960 * c.scale);
    EXPECT_EQ(h, 720 * c.scale);
    Rgb expected{ExpectedWindowRgb(frame, w, h), w, h};
    // Weston draws the pointer over whatever is under it: it is put in the output's far corner,
    // on the desktop's background, so it covers no pixel of the picture.
    weston.x().Run("xdotool mousemove --window " + weston.window() + " 100000 100000");
    int looks = 0;
    Rgb last;
    bool on_screen = WaitUntil(
        [&] {
            ++looks;
            last = OutputRgb(weston, temp + "/output.rgb");
            return Contains(last, expected);
        },
        30);
    EXPECT_TRUE(on_screen) << "Weston's output does not show the scaled frame at " << w << "x" << h
                           << " (looked " << looks << " times at " << last.w << "x" << last.h
                           << "); the log:\n"
                           << std::string(std::istreambuf_iterator<char>(std::ifstream(diag).rdbuf()), {});
    end_run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GT(PresentedCount(diag), 0) << "no presentation feedback counted";
    EXPECT_EQ(result.err.find("No plugins found"), std::string::npos)
        << "libdecor has no plugin: the window has no title bar";
    std::filesystem::remove_all(temp);
    std::filesystem::remove_all(data);
}

// A WAYLAND_DISPLAY naming no compositor (left over from another session) does not cost the X
// display: SDL goes on to X11.
TEST(WaylandWindow, AWaylandDisplayWithNoCompositorFallsBackToX11) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XDisplay x;
    ASSERT_TRUE(x.ready()) << x.error();
    std::string temp = MakeTempDir("k5-wayland-stale");
    std::string diag = temp + "/diag.log";
    ChildResult result;
    std::atomic<bool> done{false};
    std::thread demo([&] {
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--nosound", "--scale", "3", "--data", BuildPath("data")};
        run.env = {"DISPLAY=" + x.name(), "WAYLAND_DISPLAY=k5-no-compositor",
                   "XDG_RUNTIME_DIR=" + temp, "KELVAS5_DIAG=" + diag};
        run.timeoutSeconds = 120;
        result = RunChild(run);
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return FileHasLine(diag, "first frame shown"); }, 60));
    EXPECT_TRUE(FileHasLine(diag, "window: video driver x11"));
    for (int attempt = 0; attempt < 20 && !done; ++attempt) {
        std::string window = WaitForWindow(x, "kelvas5", 5);
        if (!window.empty()) x.Run("xdotool windowfocus --sync " + window + " key Escape");
        WaitUntil([&] { return done.load(); }, 3);
    }
    demo.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::filesystem::remove_all(temp);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandWindow,
                         testing::Values(WaylandCase{"Scale1", 1, false},
                                         WaylandCase{"Scale2", 2, false},
                                         WaylandCase{"XDisplayNamedToo", 1, true}),
                         [](const testing::TestParamInfo<WaylandCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
