// What lies around the data: the directory named with --data, the audio device and the display.
// Each row fails in one place and names the one line and the exit code that follow. A display
// that is named but not there (a stale DISPLAY or WAYLAND_DISPLAY) is no display: SDL's fallback
// to drawing into memory would play the demo unseen, with no key to end it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/diag_log.h"
#include "support/expected_outcome.h"
#include "support/fast_data.h"
#include "support/run_child.h"

namespace {

enum class DataDir {
    Default,    // the build's data set
    Fast,       // a copy whose music runs the timeline in about 14 s (real clock)
    PlainFile,  // --data names a file
    Absent,     // --data names nothing
    Forbidden,  // --data names a directory of mode 000, entered by someone who is not root
};

struct SurroundingsCase {
    const char* name;
    DataDir data;
    std::vector<std::string> options;
    std::vector<std::string> env;  // "{work}" stands for a private scratch directory
    std::vector<std::string> unset;
    Outcome expected;      // "{dir}" in its line stands for the --data argument
    const char* diagLine;  // a line the diagnostic log must hold, or nullptr
};

void PrintTo(const SurroundingsCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Substitute(std::string text, const std::string& name, const std::string& value) {
    size_t at = text.find(name);
    if (at != std::string::npos) text.replace(at, name.size(), value);
    return text;
}

class Surroundings : public testing::TestWithParam<SurroundingsCase> {};

TEST_P(Surroundings, EndAsTheRowSays) {
    const SurroundingsCase& c = GetParam();
    std::string work = MakeTempDir("k5-surroundings");
    ASSERT_FALSE(work.empty());
    std::string dir;
    ChildRun run;
    switch (c.data) {
        case DataDir::Default:
            dir = BuildPath("data");
            break;
        case DataDir::Fast:
            dir = MakeFastDataDir();
            ASSERT_FALSE(dir.empty());
            break;
        case DataDir::PlainFile:
            dir = work + "/data";
            std::ofstream(dir) << "not a directory\n";
            break;
        case DataDir::Absent:
            dir = work + "/data";
            break;
        case DataDir::Forbidden:
            dir = work + "/data";
            std::filesystem::create_directory(dir);
            chmod(dir.c_str(), 0);
            chmod(work.c_str(), 0755);
            run.asNobody = geteuid() == 0;
            break;
    }
    run.args = {BuildPath("kelvas5"), "--data", dir};
    run.args.insert(run.args.end(), c.options.begin(), c.options.end());
    for (const std::string& e : c.env) run.env.push_back(Substitute(e, "{work}", work));
    run.unset = c.unset;
    run.diagLog = work + "/diag.log";
    Outcome expected = c.expected;
    expected.line = Substitute(expected.line, "{dir}", dir);
    ExpectOutcome(RunChild(run), expected);
    if (c.diagLine != nullptr) {
        std::vector<std::string> lines = DiagEvents(run.diagLog, {c.diagLine});
        EXPECT_EQ(lines.size(), 1u) << "no line \"" << c.diagLine << "\" in the log";
    }
    if (c.data == DataDir::Fast) std::filesystem::remove_all(dir);
    chmod((work + "/data").c_str(), 0755);
    std::filesystem::remove_all(work);
}

const SurroundingsCase Cases[] = {
    {"data_dir_is_a_file",
     DataDir::PlainFile,
     {"--offline"},
     {},
     {},
     Outcome::ErrorLine("kelvas5: cannot use the data directory {dir}: Not a directory", 1),
     nullptr},
    {"data_dir_does_not_exist",
     DataDir::Absent,
     {"--offline"},
     {},
     {},
     Outcome::ErrorLine("kelvas5: cannot use the data directory {dir}: No such file or directory",
                        1),
     nullptr},
    {"data_dir_not_searchable",
     DataDir::Forbidden,
     {"--offline"},
     {},
     {},
     Outcome::ErrorLine("kelvas5: cannot use the data directory {dir}: Permission denied", 1),
     nullptr},
    // The kit falls back to No Sound, which keeps the music's time: the timeline plays through.
    {"audio_device_cannot_open",
     DataDir::Fast,
     {},
     {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=no-such-driver"},
     {},
     Outcome::NormalEndNoted("kelvas5: no audio output (Audio target 'no-such-driver' not "
                             "available); playing without sound"),
     "sound device: No Sound"},
    {"no_display",
     DataDir::Default,
     {},
     {},
     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
     Outcome::ErrorLine(
         "kelvas5: no display found; use --record DIR to write the frames to files instead", 1),
     nullptr},
    // No X server listens on so high a display number; a runtime directory of its own keeps
    // the Wayland probe from finding a compositor.
    {"stale_x_display",
     DataDir::Default,
     {},
     {"DISPLAY=:64999", "XDG_RUNTIME_DIR={work}"},
     {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
     Outcome::ErrorLine(
         "kelvas5: no display found; use --record DIR to write the frames to files instead", 1),
     nullptr},
    {"stale_wayland_display",
     DataDir::Default,
     {},
     {"WAYLAND_DISPLAY=k5-no-compositor", "XDG_RUNTIME_DIR={work}"},
     {"DISPLAY", "SDL_VIDEODRIVER"},
     Outcome::ErrorLine(
         "kelvas5: no display found; use --record DIR to write the frames to files instead", 1),
     nullptr},
    // A display was asked for by name and failed: the reason, not "no display".
    {"video_driver_cannot_open",
     DataDir::Default,
     {},
     {"SDL_VIDEODRIVER=no-such-driver"},
     {},
     Outcome::ErrorLine("kelvas5: cannot start the video driver: no-such-driver not available", 1),
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, Surroundings, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<SurroundingsCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
