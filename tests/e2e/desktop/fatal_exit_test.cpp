// The fatal exits after start-up, on the real clock with the window and the audio device open: a
// data file that fails in a later scene and the module that fails to load. The run ends in
// bounded time with the report alone, and the report comes only after the audio device is shut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "control/startup.h"
#include "support/expected_outcome.h"
#include "support/run_child.h"
#include "hosts/run.h"
#include "machine/trace.h"
#include "support/diag_log.h"
#include "support/expected_outcome.h"
#include "support/fast_data.h"
#include "support/run_child.h"

namespace {

struct FatalCase {
    const char* name;
    const char* missingFile;   // removed before the run
    const char* removedLater;  // removed once the diagnostic log shows removeAtLine
    const char* removeAtLine;
    Outcome expected;
    const char* lastEvent;  // how the last timeline line of the log begins ("": there is none)
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

// The SDL drivers for a run without a display that still plays through an audio device.
std::vector<std::string> DiskAudioEnvironment(const std::string& dir) {
    return {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + dir + "/audio.raw"};
}

class FatalExit : public testing::TestWithParam<FatalCase> {
protected:
    void SetUp() override {
        data_ = MakeFastDataDir();
        work_ = MakeTempDir("k5-fatal");
        ASSERT_FALSE(data_.empty());
        ASSERT_FALSE(work_.empty());
        if (GetParam().missingFile != nullptr) {
            std::filesystem::remove(std::filesystem::path(data_) / GetParam().missingFile);
        }
    }
    void TearDown() override {
        std::filesystem::remove_all(data_);
        std::filesystem::remove_all(work_);
    }
    std::string data_, work_;
};

TEST_P(FatalExit, EndsWithTheReportAloneWhileTheDevicePlays) {
    const FatalCase& c = GetParam();
    ChildRun run;
    run.args = {BuildPath("kelvas5"), "--data", data_};
    run.env = DiskAudioEnvironment(work_);
    run.diagLog = work_ + "/diag.log";
    if (c.removedLater != nullptr) {
        Intervention remove;
        remove.action = Intervention::Action::RemoveFile;
        remove.path = data_ + "/" + c.removedLater;
        remove.moment = Intervention::Moment::DiagLine;
        remove.diagLinePrefix = c.removeAtLine;
        run.interventions.push_back(remove);
    }
    ChildResult r = RunChild(run);
    ExpectOutcome(r, c.expected);
    EXPECT_EQ(r.interventionsDone, static_cast<int>(run.interventions.size()));
    // The audio device was open when the failure came, and once the music had started it was
    // playing through it.
    EXPECT_EQ(DiagEvents(run.diagLog, {"sound device: audio output"}).size(), 1u);
    if (*c.lastEvent != '\0') {
        EXPECT_GT(std::filesystem::file_size(work_ + "/audio.raw"), 0u);
    }
    std::vector<std::string> timeline = TimelineEvents(run.diagLog);
    std::string last = timeline.empty() ? "" : timeline.back();
    if (*c.lastEvent == '\0') {
        EXPECT_EQ(last, "");
    } else {
        EXPECT_EQ(last.rfind(c.lastEvent, 0), 0u) << last;
    }
}

// clang-format off
const FatalCase Cases[] = {
    // Scene 3 loads mirvel.zr7 after its backdrop has faded in.
    {"mirvel_missing_in_scene3", "mirvel.zr7", nullptr, nullptr,
     Outcome::RuntimeError(2, "kelvas5: cannot open mirvel.zr7: "), "scene scene=3"},
    {"kroop_missing_in_scene4", "kroop.zr7", nullptr, nullptr,
     Outcome::RuntimeError(2, "kelvas5: cannot open kroop.zr7: "), "scene scene=4"},
    // Scene 5 opens the title stream anew; it went away while scene 3 played.
    {"epilli_gone_by_scene5", nullptr, "epilli.zr7", "frames scene=3",
     Outcome::RuntimeError(2, "kelvas5: cannot open epilli.zr7: "), "fade-out scene=4"},
    // The module is loaded at the end of scene 1's set-up, with the device already open.
    {"module_missing", "gaggu.zr7", nullptr, nullptr,
     Outcome::KitError("File does not exist",
                       "kelvas5: cannot open gaggu.zr7: No such file or directory"),
     ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(RealClock, FatalExit, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<FatalCase>& info) {
                             return std::string(info.param.name);
                         });

// The same exits inside this process, where the platform's services can be watched: at the
// moment the audio device closes, nothing has been written to stderr yet.
std::mutex WatchLock;
std::vector<std::string> Watched;
std::string StderrPath;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Watch(const char* service, int) {
    std::string s = service;
    if (s != "AudioOutputOpen" && s != "AudioOutputClose") return;
    std::fflush(stderr);
    // SDL's disk driver announces itself on stderr; only kelvas5's own lines count.
    bool reported = !OwnErrorLines(ReadFile(StderrPath)).empty();
    std::lock_guard<std::mutex> hold(WatchLock);
    Watched.push_back(s + (reported ? " after the report" : ""));
}

void WatchedDemo() {
    SetPlatformObserver(Watch);
    DemoMain();
}

TEST_P(FatalExit, ClosesTheAudioDeviceBeforeTheReport) {
    const FatalCase& c = GetParam();
    if (c.removedLater != nullptr) GTEST_SKIP() << "the file goes away from outside";
    for (const std::string& e : DiskAudioEnvironment(work_)) {
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    StderrPath = work_ + "/stderr.txt";
    std::fflush(stderr);
    int saved_stderr = dup(2);
    FILE* capture = std::fopen(StderrPath.c_str(), "w");
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), 2);
    std::string start_dir = std::filesystem::current_path().string();

    RunOptions options;
    options.dataDir = data_;
    int code = RunOnHost(options, WatchedDemo);

    std::fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    std::fclose(capture);
    std::filesystem::current_path(start_dir);
    SetPlatformObserver(nullptr);

    EXPECT_EQ(code, c.expected.exitCode);
    EXPECT_EQ(Watched, (std::vector<std::string>{"AudioOutputOpen", "AudioOutputClose"}));
    std::vector<std::string> own = OwnErrorLines(ReadFile(StderrPath));
    ASSERT_FALSE(own.empty());
    if (c.expected.kind == Outcome::Kind::KitError) {
        EXPECT_EQ(own[0], "MIDAS Error: " + c.expected.line);
    } else {
        EXPECT_EQ(own[0].rfind("Runtime error 002 at ", 0), 0u) << own[0];
    }
}

}  // namespace
