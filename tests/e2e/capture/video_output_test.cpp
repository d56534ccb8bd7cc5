// --video where writing goes wrong: a target that cannot be written, a full disk, a file size
// limit, and SIGINT or SIGTERM in the middle of the run. Never a broken file under the target's
// name, nothing left beside it, and an exit code that says what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_outcome.h"
#include "support/run_child.h"

namespace {

enum class Target {
    InNewFile,       // {dir}/v.EXT, nothing there yet
    InReadOnlyDir,   // a directory of mode 555, written by someone who is not root
    IsADirectory,    // {dir}/v.EXT is a directory
    InMissingDir,    // {dir}/missing/v.EXT
    DiskFull,        // {dir}/v.EXT is a symlink to /dev/full, which is written as it is
    SizeLimited,     // RLIMIT_FSIZE of 100 kB: writes fail part way
    ThroughSymlink,  // {dir}/v.EXT is a symlink the user named: what it points to is replaced
    RunFails         // the data folder is empty: the demo stops with a runtime error
};

struct OutputCase {
    const char* name;
    Target target;
    const char* extension;
    int exitCode;
    const char* errorLine;  // how kelvas5's first line on stderr begins; "{path}": the target
    bool fileMade;          // a complete file under the target's name afterwards
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

bool PlaysWhole(const std::string& path) {
    ChildRun decode;
    decode.args = {"/usr/bin/ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"};
    ChildResult r = RunChild(decode);
    return r.exitCode == 0 && r.err.empty();
}

// The names in a directory, sorted.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class VideoOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(VideoOutput, EndsAsTheRowSays) {
    const OutputCase& c = GetParam();
    std::string work = MakeTempDir("k5-video-out");
    ASSERT_FALSE(work.empty());
    std::string dir = work + "/out";
    std::filesystem::create_directory(dir);
    std::string path = dir + "/v" + c.extension;
    ChildRun run;
    std::vector<std::string> kelvas5 = {BuildPath("kelvas5"), "--data", BuildPath("data"),
                                        "--video-height", "200", "--aspect", "square",
                                        "--escape-at", "3"};
    switch (c.target) {
        case Target::InNewFile:
        case Target::SizeLimited:
            break;
        case Target::RunFails:
            std::filesystem::create_directory(work + "/empty");
            kelvas5[2] = work + "/empty";
            break;
        case Target::InReadOnlyDir:
            chmod(dir.c_str(), 0555);
            chmod(work.c_str(), 0755);
            run.asNobody = geteuid() == 0;
            break;
        case Target::IsADirectory:
            std::filesystem::create_directory(path);
            break;
        case Target::InMissingDir:
            path = dir + "/missing/v" + c.extension;
            break;
        case Target::DiskFull:
            std::filesystem::create_symlink("/dev/full", path);
            break;
        case Target::ThroughSymlink:
            std::ofstream(work + "/linked.mp4") << "an older video\n";
            std::filesystem::create_symlink(work + "/linked.mp4", path);
            break;
    }
    kelvas5.insert(kelvas5.end(), {"--video", path});
    if (c.target == Target::SizeLimited) {
        // SIGXFSZ ignored: the write past the limit fails with EFBIG, as a full disk fails.
        std::string command = "trap '' XFSZ; ulimit -f 200; exec";
        for (const std::string& arg : kelvas5) command += " '" + arg + "'";
        run.args = {"/bin/sh", "-c", command};
    } else {
        run.args = kelvas5;
    }
    ChildResult r = RunChild(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.killedBy, 0);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::vector<std::string> err = OwnErrorLines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0].rfind(Replace(c.errorLine, "{path}", path), 0), 0u) << r.err;
    if (c.exitCode != 0) {
        EXPECT_EQ(r.out, "");  // the demo did not end on its own
    }
    std::vector<std::string> left = FilesIn(dir);
    if (c.target == Target::ThroughSymlink) {
        // The link stays; the file it names is now the video, and nothing is left beside it.
        EXPECT_EQ(left, std::vector<std::string>{"v" + std::string(c.extension)});
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_TRUE(PlaysWhole(work + "/linked.mp4"));
        EXPECT_EQ(FilesIn(work), (std::vector<std::string>{"linked.mp4", "out"}));
    } else if (c.fileMade) {
        EXPECT_EQ(left, std::vector<std::string>{"v" + std::string(c.extension)});
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_TRUE(PlaysWhole(path));
    } else if (c.target == Target::DiskFull) {
        EXPECT_EQ(left, std::vector<std::string>{"v" + std::string(c.extension)});
    } else if (c.target != Target::IsADirectory) {
        EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left[0];
    }
    chmod(dir.c_str(), 0755);
    std::filesystem::remove_all(work);
}

const OutputCase Cases[] = {
    {"new_file", Target::InNewFile, ".mkv", 0, "kelvas5: wrote {path}: ", true},
    {"directory_not_writable", Target::InReadOnlyDir, ".mp4", 1,
     "kelvas5: cannot write {path}: Permission denied", false},
    {"target_is_a_directory", Target::IsADirectory, ".mp4", 1,
     "kelvas5: cannot write {path}: Is a directory", false},
    {"directory_missing", Target::InMissingDir, ".webm", 1,
     "kelvas5: cannot write {path}: No such file or directory", false},
    {"disk_full", Target::DiskFull, ".mkv", 1,
     "kelvas5: cannot write {path}: No space left on device", false},
    {"file_size_limit", Target::SizeLimited, ".mkv", 1,
     "kelvas5: cannot write {path}: File too large", false},
    {"run_fails", Target::RunFails, ".mp4", 2, "Runtime error 002 at ", false},
    {"symlink_named_by_the_user", Target::ThroughSymlink, ".mp4", 0,
     "kelvas5: wrote {path}: ", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoOutput, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

// SIGINT or SIGTERM while the demo runs ends it the Escape way: the file is finished up to that
// moment and renamed into place, and the exit code is 128 + the signal. A request while the file
// is being finished (the encoders flushing) gives it up: nothing is written.
struct InterruptCase {
    const char* name;
    int signal;
    std::vector<std::string> options;
    const char* diagLine;  // the moment of the signal
    bool fileKept;
    bool inTheSeek = false;  // nothing was shown yet: no file, and the line says so
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoInterrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(VideoInterrupt, FinishesTheFileOrGivesItUp) {
    const InterruptCase& c = GetParam();
    std::string work = MakeTempDir("k5-video-signal");
    ASSERT_FALSE(work.empty());
    std::string path = work + "/v.mp4";
    ChildRun run;
    run.args = {BuildPath("kelvas5"), "--data", BuildPath("data"), "--video", path};
    run.args.insert(run.args.end(), c.options.begin(), c.options.end());
    run.diagLog = work + "/diag.log";
    Intervention request;
    request.signal = c.signal;
    request.moment = Intervention::Moment::DiagLine;
    request.diagLinePrefix = c.diagLine;
    run.interventions = {request};
    ChildResult r = RunChild(run);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.interventionsDone, 1);
    EXPECT_EQ(r.exitCode, 128 + c.signal) << r.err;
    EXPECT_EQ(r.out, std::string(EscapeLine) + "\n");
    std::vector<std::string> err = OwnErrorLines(r.err);
    if (c.inTheSeek) {
        EXPECT_EQ(err, std::vector<std::string>{"kelvas5: no refresh was shown; " + path +
                                                " not written"});
        EXPECT_EQ(FilesIn(work), std::vector<std::string>{"diag.log"});
    } else if (c.fileKept) {
        // The file's lines, then its chapters up to where it ends.
        ASSERT_GE(err.size(), 4u) << r.err;
        EXPECT_EQ(err[2], "kelvas5: chapters:");
        EXPECT_EQ(err[3], "0:00 Title");
        EXPECT_EQ(err[0].rfind("kelvas5: wrote " + path + ": ", 0), 0u) << err[0];
        EXPECT_EQ(
            err[1].rfind(std::string("kelvas5: interrupted (") +
                             (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + "); the video ends at ",
                         0),
            0u)
            << err[1];
        EXPECT_TRUE(PlaysWhole(path));
        EXPECT_EQ(FilesIn(work), (std::vector<std::string>{"diag.log", "v.mp4"}));
    } else {
        EXPECT_EQ(err, std::vector<std::string>{"kelvas5: stopped while finishing; " + path +
                                                " not written"});
        EXPECT_EQ(FilesIn(work), std::vector<std::string>{"diag.log"});
    }
    std::filesystem::remove_all(work);
}

const InterruptCase InterruptCases[] = {
    {"sigint_mid_run", SIGINT, {"--video-height", "120"}, "scene scene=2", true},
    {"sigterm_mid_run", SIGTERM, {"--video-height", "120"}, "scene scene=2", true},
    // At 1080p the encoder holds dozens of frames when the run ends, so finishing takes a
    // while on any machine.
    {"sigint_while_finishing", SIGINT, {"--escape-at", "1"}, "video finishing", false},
    // At 1000 Hz the seek to 79 s runs 79000 refreshes, seconds on any machine.
    {"sigint_in_the_seek",
     SIGINT,
     {"--refresh", "1000", "--start-at", "79"},
     "scene scene=2",
     false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoInterrupt, testing::ValuesIn(InterruptCases),
                         [](const testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });


// Under a limit of threads (ulimit -u) or of address space (ulimit -v) the export ends the way
// the demo does with its own failures: the file, or one line saying why and exit code 1 with
// nothing left beside the target; never an abort. Each row's limits go from where the run fails
// at the start to where it is written.
struct LowResourceCase {
    const char* name;
    std::vector<const char*> extensions;
    bool threads;  // RLIMIT_NPROC, else RLIMIT_AS
    std::vector<long> limits;
};

void PrintTo(const LowResourceCase& c, std::ostream* os) {
    *os << c.name;
}

class VideoLowResources : public testing::TestWithParam<LowResourceCase> {};

TEST_P(VideoLowResources, EndWithOneLineOrTheFile) {
    const LowResourceCase& c = GetParam();
    // A limit of processes counts every process of the user: only nobody's are few enough.
    if (c.threads && geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    std::string work = MakeTempDir("k5-video-low");
    ASSERT_FALSE(work.empty());
    chmod(work.c_str(), 0777);
    for (const char* extension : c.extensions) {
        std::string path = work + "/v" + extension;
        int refused = 0;
        for (long limit : c.limits) {
            SCOPED_TRACE(path + (c.threads ? ", ulimit -u " : ", ulimit -v ") +
                         std::to_string(limit));
            ChildRun run;
            run.args = {BuildPath("kelvas5"), "--data", BuildPath("data"), "--video", path,
                        "--video-height", "120", "--escape-at", "1"};
            if (c.threads) {
                run.asNobody = true;
                run.processLimit = limit;
            } else {
                run.addressSpaceKb = limit;
            }
            ChildResult r = RunChild(run);
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.killedBy, 0) << r.err;
            // Another test's run as nobody can hold the processes the limit allows: then the
            // program is not started at all.
            if (c.threads && r.exitCode == 127 && r.err.empty()) continue;
            std::vector<std::string> err = OwnErrorLines(r.err);
            if (r.exitCode == 0) {
                EXPECT_EQ(FilesIn(work), std::vector<std::string>{"v" + std::string(extension)});
                EXPECT_TRUE(PlaysWhole(path));
                std::filesystem::remove(path);
            } else {
                ++refused;
                EXPECT_EQ(r.exitCode, 1);
                ASSERT_EQ(err.size(), 1u) << r.err;
                EXPECT_EQ(err[0].rfind("kelvas5: ", 0), 0u) << err[0];
                EXPECT_TRUE(FilesIn(work).empty()) << FilesIn(work)[0];
            }
        }
        EXPECT_GT(refused, 0) << path << ": no limit was low enough";
    }
    std::filesystem::remove_all(work);
}

const LowResourceCase LowResourceCases[] = {
    {"threads", {".mkv", ".webm", ".mp4"}, true, {3, 6, 10, 16, 64}},
    {"memory", {".webm", ".mkv"}, false, {200000, 300000, 400000, 2000000}},
};

INSTANTIATE_TEST_SUITE_P(Cases, VideoLowResources, testing::ValuesIn(LowResourceCases),
                         [](const testing::TestParamInfo<LowResourceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
