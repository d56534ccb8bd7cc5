// The window's pixels on a real X server (Xvfb), read back with import: paused and sent to the
// start of scene 2 (the credits, bright from their first refresh), the window shows exactly the
// scaler's picture of the frame `--record` writes there, black where the picture does not
// reach, and again so after a resize. Once through the X server's shared images and once
// through SDL's window surface (the server without MIT-SHM), which must show the same; and
// through the shared images once more after the server stopped for longer than the host waits
// for an image it holds. F12 there writes that frame as it is, a second F12 under the next
// number; with every name taken F12 says so in one line.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop/expected_window.h"
#include "hosts/shared/native/png.h"
#include "support/diag_log.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

struct PixelPath {
    const char* name;
    std::vector<std::string> server_args;
    const char* diag_line;  // the window's line in the diagnostic log names the path taken
    // The X server stopped for a while once the picture shows, so the images stay with it past
    // the time the host gives up waiting for them.
    bool stall_server = false;
    // Every screenshot name is taken in the start directory before the run.
    bool names_taken = false;
};

void PrintTo(const PixelPath& path, std::ostream* out) {
    *out << path.name;
}

// The window's contents as 8-bit RGB, empty when they could not be read.
std::vector<unsigned char> WindowRgb(const XDisplay& x, const std::string& id,
                                     const std::string& file) {
    if (x.Run("import -window " + id + " -depth 8 RGB:" + file + " 2>/dev/null") != 0) return {};
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

// How many F12s the window has taken (its diagnostic log's "screenshot asked" lines).
size_t ScreenshotsAsked(const std::string& diag) {
    size_t asked = 0;
    std::ifstream in(diag);
    std::string line;
    while (std::getline(in, line)) asked += line.find("screenshot asked: ") != std::string::npos;
    return asked;
}

// The recorded frame and a screenshot: the same indices, and its palette the frame's.
bool SameImage(const PalettedImage& a, const PalettedImage& b) {
    if (a.width != b.width || a.height != b.height || a.pixels != b.pixels) return false;
    for (uint8_t p : a.pixels) {
        for (int c = 0; c < 3; ++c) {
            if (a.palette[3 * p + c] != b.palette[3 * p + c]) return false;
        }
    }
    return true;
}

size_t Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return SIZE_MAX;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 3) {
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    }
    return n;
}

class WindowPicture : public testing::TestWithParam<PixelPath> {};

TEST_P(WindowPicture, IsTheScaledFrameOfTheMomentAlsoAfterAResize) {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::string data = MakeFastDataDir();
    ASSERT_FALSE(data.empty());
    std::string temp = MakeTempDir("k5-window-picture");

    // The reference: the first refresh of scene 2 as the recorder writes it.
    ChildRun record;
    record.args = {
        BuildPath("kelvas5"), "--record", temp + "/rec", "--start-at", "scene2", "--data", data};
    ChildResult recorded = RunChild(record);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    PalettedImage frame;
    std::string error;
    ASSERT_TRUE(ReadPalettedPng(temp + "/rec/frame-000000.png", frame, &error)) << error;

    XDisplay x(1280, 1024, false, GetParam().server_args);
    ASSERT_TRUE(x.ready()) << x.error();
    std::string shots = temp + "/start";
    std::filesystem::create_directory(shots);
    if (GetParam().names_taken) {
        for (int n = 0; n < 10000; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/kelvas5-%04d.png", n);
            std::ofstream(shots + name).put('x');
        }
    }
    std::string diag = temp + "/diag.log";
    ChildResult result;
    std::atomic<bool> done{false};
    std::thread demo([&] {
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--nosound", "--data", data};
        run.workDir = shots;
        run.env = {"DISPLAY=" + x.name(), "KELVAS5_DIAG=" + diag};
        run.timeoutSeconds = 120;
        result = RunChild(run);
        done = true;
    });
    // Ends the run the Escape way, typed again on a busy machine until the program has ended.
    auto end_run = [&] {
        for (int attempt = 0; attempt < 20 && !done; ++attempt) {
            std::string window = WaitForWindow(x, "kelvas5", 5);
            if (!window.empty()) x.Run("xdotool windowfocus --sync " + window + " key Escape");
            WaitUntil([&] { return done.load(); }, 3);
        }
        demo.join();
    };

    std::string id = WaitForWindow(x, "kelvas5", 60);
    bool shown =
        !id.empty() && WaitUntil([&] { return FileHasLine(diag, "first frame shown"); }, 60);
    EXPECT_TRUE(shown) << "no picture";
    EXPECT_TRUE(FileHasLine(diag, GetParam().diag_line)) << "not the path asked for";
    if (shown && GetParam().stall_server) {
        kill(x.pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(x.pid(), SIGCONT);
    }
    // Paused first, so the window holds the frame the seek reaches; a key typed while the window
    // takes the focus may be lost, so it is typed again until the demo says it paused.
    bool paused = false;
    for (int attempt = 0; shown && attempt < 10 && !paused; ++attempt) {
        x.Run("xdotool windowfocus --sync " + id + " key space");
        paused = WaitUntil([&] { return FileHasLine(diag, "pause at"); }, 3);
    }
    if (!paused) {
        end_run();
        FAIL() << "the demo did not pause";
    }
    x.Run("xdotool key 2");

    std::string shot = temp + "/window.rgb";
    for (int w : {960, 1100}) {
        if (w != 960) x.Run("xdotool windowsize " + id + " " + std::to_string(w) + " 720");
        std::vector<unsigned char> expected = ExpectedWindowRgb(frame, w, 720);
        size_t differing = SIZE_MAX;
        WaitUntil(
            [&] {
                differing = Differing(WindowRgb(x, id, shot), expected);
                return differing == 0;
            },
            30);
        EXPECT_EQ(differing, 0u) << "pixels unlike the scaled frame in a window " << w
                                 << " wide (SIZE_MAX: not that size)";
    }
    // F12 on the paused picture, twice: the frame shown, as --record wrote it, under the next
    // number each time.
    for (int n = 0; n < 2; ++n) {
        x.Run("xdotool key F12");
        size_t asked = n + 1;
        EXPECT_TRUE(WaitUntil([&] { return ScreenshotsAsked(diag) >= asked; }, 10))
            << "F12 " << asked << " not taken";
        if (GetParam().names_taken) break;
        std::string base = shots + "/kelvas5-000" + std::to_string(n);
        PalettedImage raw, tall;
        bool written = WaitUntil(
            [&] {
                return ReadPalettedPng(base + ".png", raw, &error) &&
                       ReadPalettedPng(base + "-4x3.png", tall, &error);
            },
            10);
        ASSERT_TRUE(written) << base << ": " << error;
        EXPECT_TRUE(SameImage(raw, frame)) << base << ".png is not the frame shown";
        EXPECT_EQ(tall.width, 1600);
        EXPECT_EQ(tall.height, 1200);
    }
    end_run();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (GetParam().names_taken) {
        EXPECT_NE(result.err.find("kelvas5: no screenshot written: kelvas5-0000 to kelvas5-9999 "
                                  "are all taken in " +
                                  shots + "\n"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(shots + "/kelvas5-0000-4x3.png"));
    } else {
        EXPECT_NE(
            result.err.find("kelvas5: screenshot kelvas5-0001.png and kelvas5-0001-4x3.png\n"),
            std::string::npos)
            << result.err;
    }
    std::filesystem::remove_all(temp);
    std::filesystem::remove_all(data);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowPicture,
    testing::Values(PixelPath{"SharedImages", {}, "own scaler into shared images of the X server"},
                    PixelPath{"SharedImagesAfterTheServerStalled",
                              {},
                              "own scaler into shared images of the X server",
                              true},
                    PixelPath{"WindowSurfaceWithoutMitShm",
                              {"-extension", "MIT-SHM"},
                              "own scaler into the window surface"},
                    PixelPath{"SharedImagesEveryScreenshotNameTaken",
                              {},
                              "own scaler into shared images of the X server",
                              false,
                              true}),
    [](const testing::TestParamInfo<PixelPath>& info) { return std::string(info.param.name); });

}  // namespace
