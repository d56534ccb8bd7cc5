// The help overlay in a real window on Xvfb: F1 shows it and F1 again hides it, read back from
// the screen, with the host's own scaler and with SDL's renderer; H does the same; paused, it is
// drawn again when what it says changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/diag_log.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

constexpr int ScreenW = 1024;
constexpr int ScreenH = 768;

// The screen as 8-bit RGB, empty when it could not be read.
std::vector<unsigned char> Screen(const XDisplay& x, const std::string& file) {
    if (x.Run("import -window root -depth 8 RGB:" + file + " 2>/dev/null") != 0) return {};
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
}

// Screen pixels in the overlay's colour for key names: 110 and 214 are no DAC level's 8-bit
// value, so the demo's own picture never shows it.
int KeyColoured(const XDisplay& x, const std::string& file) {
    std::vector<unsigned char> rgb = Screen(x, file);
    if (rgb.empty()) return -1;
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        n += rgb[i] == 255 && rgb[i + 1] == 214 && rgb[i + 2] == 110;
    }
    return n;
}

struct Path {
    const char* name;
    const char* env;  // extra environment: SDL's software renderer instead of the own scaler
    const char* key;
};

void PrintTo(const Path& path, std::ostream* out) {
    *out << path.name;
}

// The demo in the window of `x`, with the diagnostic log at `diag` and `env` ("" for none) added.
class WindowRun {
public:
    WindowRun(const XDisplay& x, const std::string& diag, const char* env) : x_(x) {
        ChildRun run;
        // The 960x720 window the pixel counts are made for, whatever the screen's default.
        run.args = {BuildPath("kelvas5"), "--nosound", "--scale", "3"};
        run.workDir = BuildPath("data");
        run.env = x.ClientEnv();
        run.env.push_back("KELVAS5_DIAG=" + diag);
        if (*env != '\0') run.env.push_back(env);
        run.timeoutSeconds = 120;
        thread_ = std::thread([this, run] {
            result_ = RunChild(run);
            done_ = true;
        });
    }
    ~WindowRun() {
        if (thread_.joinable()) thread_.join();
    }
    // Escape into window `id` until the program ends (a key lost on a busy machine is sent
    // again); its result.
    const ChildResult& Escape(const std::string& id) {
        for (int attempt = 0; attempt < 20 && !done_; ++attempt) {
            x_.Run("xdotool windowfocus --sync " + id + " key Escape 2>/dev/null");
            WaitUntil([&] { return done_.load(); }, 3);
        }
        thread_.join();
        return result_;
    }
    // Whether the program still runs, or how it ended: for a failure's report.
    std::string State() const {
        if (!done_) return "the program runs";
        return "the program ended with exit code " + std::to_string(result_.exitCode) + ": " +
               result_.out + result_.err;
    }

private:
    const XDisplay& x_;
    ChildResult result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class HelpOverlay : public testing::TestWithParam<Path> {};

TEST_P(HelpOverlay, KeyShowsItOverThePictureAndHidesIt) {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const Path& path = GetParam();
    XDisplay x(ScreenW, ScreenH, false);
    ASSERT_TRUE(x.ready()) << x.error();
    std::string temp = MakeTempDir("k5-overlay");
    std::string diag = temp + "/diag.log";
    WindowRun demo(x, diag, path.env);
    std::string id = WaitForWindow(x, "kelvas5", 60);
    ASSERT_FALSE(id.empty()) << "no window; " << demo.State();
    EXPECT_TRUE(WaitUntil([&] { return FileHasLine(diag, "first frame shown"); }, 60));
    std::string shot = temp + "/screen.rgb";
    EXPECT_LT(KeyColoured(x, shot), 50) << "the overlay shows before its key";

    // Each toggle is logged: a key lost on a busy machine is sent again, one taken never twice.
    auto toggle_to = [&](int count, const char* state) {
        for (int attempt = 0; attempt < 10 && CountLines(diag, "overlay ") < count; ++attempt) {
            x.Run(std::string("xdotool windowfocus --sync ") + id + " key " + path.key +
                  " 2>/dev/null");
            WaitUntil([&] { return CountLines(diag, "overlay ") >= count; }, 3);
        }
        return CountLines(diag, "overlay ") == count && FileHasLine(diag, state);
    };
    ASSERT_TRUE(toggle_to(1, "overlay shown"));
    int shown = 0;
    EXPECT_TRUE(WaitUntil([&] { return (shown = KeyColoured(x, shot)) > 2000; }, 20))
        << shown << " pixels in the key colour";
    ASSERT_TRUE(toggle_to(2, "overlay hidden"));
    int hidden = 0;
    EXPECT_TRUE(WaitUntil([&] { return (hidden = KeyColoured(x, shot)) < 50; }, 20))
        << hidden << " pixels in the key colour";

    const ChildResult& result = demo.Escape(id);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.\n");
    EXPECT_EQ(result.err, "");
    std::filesystem::remove_all(temp);
}

// Paused, the picture holds, but the panel is drawn again when what it says changes (L turns
// looping on).
TEST(HelpOverlayPaused, RedrawsWhenItsStatusChanges) {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XDisplay x(ScreenW, ScreenH, false);
    ASSERT_TRUE(x.ready()) << x.error();
    std::string temp = MakeTempDir("k5-overlay");
    std::string diag = temp + "/diag.log";
    WindowRun demo(x, diag, "");
    std::string id = WaitForWindow(x, "kelvas5", 60);
    ASSERT_FALSE(id.empty()) << "no window; " << demo.State();
    EXPECT_TRUE(WaitUntil([&] { return FileHasLine(diag, "first frame shown"); }, 60));
    // Each key is a toggle: typed again, it would undo itself (a second Space resumes). So it
    // is typed once, when the window has the keyboard, and the log is given time to show it.
    std::string focus;
    auto press = [&](const char* key, const char* logged) {
        bool focused = WaitUntil(
            [&] {
                x.Run("xdotool windowfocus --sync " + id + " 2>/dev/null");
                focus = x.Output("xdotool getwindowfocus 2>&1");
                return focus.rfind(id, 0) == 0;
            },
            30);
        if (!focused) return false;
        x.Run(std::string("xdotool key ") + key + " 2>/dev/null");
        return WaitUntil([&] { return FileHasLine(diag, logged); }, 60);
    };
    ASSERT_TRUE(press("F1", "overlay shown")) << "focus: " << focus << "; " << demo.State();
    ASSERT_TRUE(press("space", "pause at")) << "focus: " << focus << "; " << demo.State();
    std::string shot = temp + "/screen.rgb";
    // The held picture: the same screen twice running, with the panel on it.
    std::vector<unsigned char> held;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<unsigned char> now = Screen(x, shot);
            bool same = !now.empty() && now == held;
            held = now;
            return same;
        },
        20));
    EXPECT_GT(KeyColoured(x, shot), 2000);
    ASSERT_TRUE(press("l", "viewer: looping toggled")) << "focus: " << focus;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::vector<unsigned char> now = Screen(x, shot);
            return !now.empty() && now != held;
        },
        20))
        << "the paused window did not redraw the panel";
    EXPECT_FALSE(FileHasLine(diag, "resume at"));

    const ChildResult& result = demo.Escape(id);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::filesystem::remove_all(temp);
}

INSTANTIATE_TEST_SUITE_P(Paths, HelpOverlay,
                         testing::Values(Path{"OwnScalerF1", "", "F1"},
                                         Path{"RendererF1", "SDL_RENDER_DRIVER=software", "F1"},
                                         Path{"OwnScalerH", "", "h"}),
                         [](const testing::TestParamInfo<Path>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
