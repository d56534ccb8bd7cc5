// The viewer's keys in a real window (Xvfb, typed with xdotool), on the fast data set: - and +
// step the sound at the sink (SDL's disk driver's file) by 3 dB, M silences it and brings it
// back, the transport's keys reach it, none of them ends the run, and Escape still does, also
// while paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/diag_log.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/sound_server.h"
#include "support/x_display.h"

namespace {

constexpr const char* FastEndLine = "Tee minulle lapsi! Tee! Ole kiltti!\n";
constexpr int FrameBytes = 4;
constexpr int Rate = 44100;

// Lines of the diagnostic log that contain `text`.
uintmax_t FileBytes(const std::string& path) {
    std::error_code failure;
    uintmax_t size = std::filesystem::file_size(path, failure);
    return failure ? 0 : size;
}

// The fast demo in a window on `x` with SDL's disk driver as its sound, in the background.
class DemoAtTheSink {
public:
    explicit DemoAtTheSink(const XDisplay& x) : x_(x) {
        data_ = MakeFastDataDir();
        temp_ = MakeTempDir("k5-viewer-keys");
        // A small window: the picture is not what is measured.
        run_.args = {BuildPath("kelvas5"), "--scale", "1"};
        run_.workDir = data_;
        run_.env = x.ClientEnv();
        run_.env.insert(run_.env.end(), {"KELVAS5_DIAG=" + diag(), "SDL_AUDIODRIVER=disk",
                                         "SDL_DISKAUDIOFILE=" + sink()});
        run_.timeoutSeconds = 120;
        thread_ = std::thread([this] {
            result_ = RunChild(run_);
            done_ = true;
        });
    }
    ~DemoAtTheSink() {
        if (thread_.joinable()) {
            // A failed test's run is ended the Escape way.
            for (int attempt = 0; attempt < 20 && !done_; ++attempt) {
                std::string id = WaitForWindow(x_, "kelvas5", 5);
                if (!id.empty()) x_.Run("xdotool windowfocus --sync " + id + " key Escape");
                WaitUntil([this] { return done_.load(); }, 3);
            }
            thread_.join();
        }
        std::filesystem::remove_all(data_);
        std::filesystem::remove_all(temp_);
    }
    std::string diag() const { return temp_ + "/diag.log"; }
    std::string sink() const { return temp_ + "/sink.raw"; }
    bool done() const { return done_; }
    const ChildResult& Wait() {
        thread_.join();
        return result_;
    }

    // Once the picture shows, the window gets the keyboard. A busy machine may drop a key typed
    // the moment the window shows: + at 0 dB changes nothing, so it is typed until one arrives.
    // Empty when a key has arrived, else what went wrong.
    std::string Focus() {
        std::string id;
        WaitUntil([&] { return !(id = WaitForWindow(x_, "kelvas5", 0.5)).empty() || done_; }, 60);
        if (id.empty()) return "no window; " + State();
        if (!WaitUntil([&] { return FileHasLine(diag(), "first frame shown") || done_; }, 60) ||
            done_) {
            return "no picture; " + State();
        }
        for (int attempt = 0; attempt < 10 && !done_; ++attempt) {
            x_.Run("xdotool windowfocus --sync " + id);
            if (Press("plus", "volume: 0 dB", 3)) return "";
        }
        return "no key reached the window; " + State();
    }
    // Whether the program still runs, or how it ended.
    std::string State() const {
        if (!done_) return "the program runs";
        return "the program ended with exit code " + std::to_string(result_.exitCode) + ": " +
               result_.out + result_.err;
    }
    // Types `key` into the window once and waits for the log to gain a line with `line`.
    bool Press(const std::string& key, const std::string& line, double seconds = 30) {
        int before = CountLines(diag(), line);
        x_.Run("xdotool key " + key);
        return WaitUntil([&] { return CountLines(diag(), line) > before; }, seconds);
    }
    // Waits until the sink holds `seconds` more sound than it does now.
    bool SinkGrows(double seconds) {
        uintmax_t target = FileBytes(sink()) + static_cast<uintmax_t>(seconds * Rate) * FrameBytes;
        return WaitUntil([&] { return FileBytes(sink()) >= target; }, 30);
    }

private:
    const XDisplay& x_;
    std::string data_;
    std::string temp_;
    ChildRun run_;
    ChildResult result_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The sink's level, 10 ms at a time, in dB against the music's first 200 ms; silence is
// -infinity. The fast module's tone is a square wave of constant amplitude, so each window of
// the music at one volume measures the same.
std::vector<double> LevelsDb(const std::vector<short>& stereo, size_t frames) {
    constexpr size_t Window = 441;
    std::vector<double> rms;
    for (size_t start = 0; start + Window <= frames; start += Window) {
        double sum = 0;
        for (size_t i = 2 * start; i < 2 * (start + Window); ++i)
            sum += double(stereo[i]) * stereo[i];
        rms.push_back(std::sqrt(sum / (2 * Window)));
    }
    auto first = std::find_if(rms.begin(), rms.end(), [](double r) { return r > 200; });
    std::vector<double> head(first, std::min(first + 20, rms.end()));
    if (head.empty()) return {};
    std::nth_element(head.begin(), head.begin() + head.size() / 2, head.end());
    double reference = head[head.size() / 2];
    std::vector<double> db;
    for (auto it = first; it != rms.end(); ++it) {
        db.push_back(*it == 0 ? -INFINITY : 20 * std::log10(*it / reference));
    }
    return db;
}

// Runs of at least 50 ms at one of `levels` (within 0.5 dB; -infinity: exact silence), in
// order; the windows of a ramp between them belong to none.
std::vector<double> Plateaus(const std::vector<double>& db, const std::vector<double>& levels) {
    std::vector<double> plateaus;
    double current = NAN;
    int length = 0;
    for (double d : db) {
        double level = NAN;
        for (double l : levels) {
            if ((std::isinf(l) && std::isinf(d)) || std::abs(d - l) < 0.5) level = l;
        }
        if (level == current || (std::isnan(level) && std::isnan(current))) {
            ++length;
        } else {
            current = level;
            length = 1;
        }
        if (length == 5 && !std::isnan(current) &&
            (plateaus.empty() || plateaus.back() != current)) {
            plateaus.push_back(current);
        }
    }
    return plateaus;
}

std::string Describe(const std::vector<double>& values) {
    std::ostringstream out;
    for (double v : values) out << v << " ";
    return out.str();
}

TEST(ViewerKeys, VolumeStepsAtTheSinkAndTransportKeysWithoutEndingTheRun) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XDisplay x(640, 480, false);
    ASSERT_TRUE(x.ready()) << x.error();
    DemoAtTheSink demo(x);
    ASSERT_EQ(demo.Focus(), "");
    ASSERT_TRUE(demo.SinkGrows(0.4));

    // Each step held long enough to be measured at the sink.
    const struct {
        const char* key;
        const char* line;
    } steps[] = {
        {"minus", "volume: -3 dB"}, {"KP_Subtract", "volume: -6 dB"},
        {"m", "volume: muted"},     {"m", "volume: unmuted at -6 dB"},
        {"equal", "volume: -3 dB"}, {"KP_Add", "volume: 0 dB"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(demo.Press(step.key, step.line)) << step.key;
        ASSERT_TRUE(demo.SinkGrows(0.4)) << step.key;
    }
    size_t measured = FileBytes(demo.sink()) / FrameBytes;
    // L twice: looping on and off again, so the run ends at the music's end.
    ASSERT_TRUE(demo.Press("l", "viewer: looping toggled"));
    ASSERT_TRUE(demo.Press("l", "viewer: looping toggled"));
    EXPECT_EQ(CountLines(demo.diag(), "viewer: looping toggled"), 2);
    // The transport's keys reach it: Space holds the program and lets it go; Right, Home and 5
    // each seek, from where it goes on in real time. From the last scene's start the run ends
    // at the music's end.
    ASSERT_TRUE(demo.Press("space", "pause at"));
    ASSERT_TRUE(demo.Press("space", "resume at"));
    for (const char* key : {"Right", "Home", "5"}) {
        ASSERT_TRUE(demo.Press(key, "real time from")) << key;
    }

    const ChildResult& result = demo.Wait();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, FastEndLine);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(FileHasLine(demo.diag(), "end scene=5"));

    std::vector<short> heard = ReadRawStereo(demo.sink());
    std::vector<double> db = LevelsDb(heard, std::min(measured, heard.size() / 2));
    ASSERT_FALSE(db.empty()) << "silence at the sink";
    std::vector<double> got = Plateaus(db, {0, -3, -6, -INFINITY});
    EXPECT_EQ(got, (std::vector<double>{0, -3, -6, -INFINITY, -6, -3, 0})) << Describe(got);
}

}  // namespace

TEST(ViewerKeys, EscapeEndsThePausedDemoAtOnce) {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XDisplay x(640, 480, false);
    ASSERT_TRUE(x.ready()) << x.error();
    DemoAtTheSink demo(x);
    ASSERT_EQ(demo.Focus(), "");
    ASSERT_TRUE(demo.Press("space", "pause at"));
    x.Run("xdotool key Escape");
    const ChildResult& result = demo.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(FileHasLine(demo.diag(), "resume at"));
}
