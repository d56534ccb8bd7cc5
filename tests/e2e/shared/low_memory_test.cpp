// Under a limit of address space (ulimit -v) every way of running ends with an exit code and
// its own lines: a thread that cannot start and an allocation that fails are reported, never an
// abort. The limits start above what the dynamic loader and the C++ runtime need to start the
// process at all, and go up to where the runs succeed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/expected_outcome.h"
#include "support/run_child.h"

namespace {

enum class Mode { Offline, Record, Window, WindowWithSound, Video };

struct LowMemoryCase {
    const char* name;
    Mode mode;
};

void PrintTo(const LowMemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class LowMemory : public testing::TestWithParam<LowMemoryCase> {};

TEST_P(LowMemory, EndsWithItsOwnLinesAtEveryLimit) {
    const LowMemoryCase& c = GetParam();
    std::string work = MakeTempDir("k5-low-memory");
    ASSERT_FALSE(work.empty());
    for (long kb = 32000; kb <= 104000; kb += 8000) {
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--data", BuildPath("data")};
        switch (c.mode) {
            case Mode::Offline:
                run.args.insert(run.args.end(), {"--offline", "--escape-at", "0.3"});
                break;
            case Mode::Record:
                std::filesystem::remove_all(work + "/rec");
                run.args.insert(run.args.end(), {"--record", work + "/rec", "--escape-at", "0.3"});
                break;
            case Mode::Video:
                run.args.insert(run.args.end(), {"--video", work + "/v.mkv", "--video-height",
                                                 "120", "--escape-at", "0.3"});
                break;
            case Mode::Window:
            case Mode::WindowWithSound: {
                if (c.mode == Mode::Window) {
                    run.args.push_back("--nosound");
                    run.env = {"SDL_VIDEODRIVER=dummy"};
                } else {
                    // libpulse makes its context before it looks for a server: none answers.
                    run.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=pulseaudio",
                               "PULSE_SERVER=unix:" + work + "/no-server"};
                }
                Intervention escape;  // ends a window that did open, the Escape way
                escape.signal = SIGINT;
                escape.delaySeconds = 0.3;
                run.interventions.push_back(escape);
                break;
            }
        }
        run.addressSpaceKb = kb;
        run.timeoutSeconds = 60;
        ChildResult r = RunChild(run);
        SCOPED_TRACE("ulimit -v " + std::to_string(kb));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.killedBy, 0) << r.err;
        EXPECT_GE(r.exitCode, 0);
        for (const std::string& line : OwnErrorLines(r.err)) {
            bool own = line.rfind("kelvas5: ", 0) == 0 || line.rfind("\rkelvas5: ", 0) == 0 ||
                       line.rfind("MIDAS Error: ", 0) == 0 ||
                       line.rfind("Runtime error ", 0) == 0 || line.rfind("ffmpeg ", 0) == 0 ||
                       line == "mmap() failed: Cannot allocate memory";  // libpulse's own
            EXPECT_TRUE(own) << line;
        }
        // A window that did open ends on the test's SIGINT: 128 + 2, its own end.
        if (r.exitCode != 0 && r.exitCode != 128 + SIGINT) {
            EXPECT_FALSE(OwnErrorLines(r.err).empty()) << "no word of why";
        }
    }
    std::filesystem::remove_all(work);
}

const LowMemoryCase Cases[] = {
    {"offline", Mode::Offline}, {"record", Mode::Record},
    {"window", Mode::Window},   {"window_with_sound", Mode::WindowWithSound},
    {"video", Mode::Video},
};

// Under a limit of threads (ulimit -u) likewise: a thread that cannot start is named, also the
// sound device's under the kit's own line, never the kit's line alone.
class ThreadLimit : public testing::TestWithParam<LowMemoryCase> {};

TEST_P(ThreadLimit, EndsWithItsOwnLinesNamingTheCause) {
    const LowMemoryCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the child as a user of its own";
    std::string work = MakeTempDir("k5-threads");
    ASSERT_FALSE(work.empty());
    chmod(work.c_str(), 0777);
    for (long threads = 1; threads <= 6; ++threads) {
        ChildRun run;
        run.args = {BuildPath("kelvas5"), "--data", BuildPath("data")};
        if (c.mode == Mode::Record) {
            std::filesystem::remove_all(work + "/rec");
            run.args.insert(run.args.end(), {"--record", work + "/rec", "--escape-at", "0.3"});
        } else {
            run.args.push_back("--nosound");
            run.env = {"SDL_VIDEODRIVER=dummy"};
            Intervention escape;
            escape.signal = SIGINT;
            escape.delaySeconds = 0.3;
            run.interventions.push_back(escape);
        }
        run.processLimit = threads;
        run.timeoutSeconds = 60;
        ChildResult r = RunChild(run);
        SCOPED_TRACE("ulimit -u " + std::to_string(threads));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.killedBy, 0) << r.err;
        std::vector<std::string> own = OwnErrorLines(r.err);
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_TRUE(own[i].rfind("kelvas5: ", 0) == 0 || own[i].rfind("\rkelvas5: ", 0) == 0 ||
                        own[i].rfind("MIDAS Error: ", 0) == 0 || own[i].rfind("ffmpeg ", 0) == 0)
                << own[i];
            if (own[i].rfind("MIDAS Error: ", 0) == 0) {
                EXPECT_LT(i + 1, own.size()) << "the kit's line alone: " << r.err;
            }
        }
        if (r.exitCode != 0 && r.exitCode != 128 + SIGINT) {
            EXPECT_FALSE(own.empty()) << "no word of why (exit " << r.exitCode << "): " << r.err;
        }
    }
    std::filesystem::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Runs, ThreadLimit,
                         testing::Values(LowMemoryCase{"record", Mode::Record},
                                         LowMemoryCase{"window", Mode::Window}),
                         [](const testing::TestParamInfo<LowMemoryCase>& info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Runs, LowMemory, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<LowMemoryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
