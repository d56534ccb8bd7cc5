// What the process finds as it starts: standard descriptors closed by the shell (`2>&-`), a
// working directory deleted under it, paths relative to the directory it was started in while it
// runs inside the data directory, and a file size limit (`ulimit -f`, whose signal would kill it). Each row names the files it must leave as they
// should be, besides the line and the exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_outcome.h"
#include "support/fast_data.h"
#include "support/run_child.h"

namespace {

enum class Check {
    Wav,     // a WAV file whose sizes match its length, with no text in it
    Png,     // a PNG file
    Exists,  // any file
    Absent,  // nothing there
};

struct FileCheck {
    const char* path;  // "{work}" or "{data}" first
    Check check;
};

struct StartUpCase {
    const char* name;
    std::vector<int> closed;
    long fileSizeLimit;
    bool removeWorkDir;
    std::vector<std::string> options;  // after --data {data}; "{work}" is the start directory
    std::vector<std::string> env;
    bool interruptInScene1;  // a windowed run, ended by SIGINT in scene 1
    int exitCode;
    bool escapeLine;                  // on stdout, or nothing there
    std::vector<std::string> errors;  // kelvas5's lines on stderr, unless a recording's, or
    const char* lastErrorHas;         // else what its last line holds
    std::vector<FileCheck> files;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Substituted(std::string text, const std::string& work, const std::string& data) {
    for (auto [name, value] :
         {std::pair<std::string, std::string>{"{work}", work}, {"{data}", data}}) {
        size_t at = text.find(name);
        if (at != std::string::npos) text.replace(at, name.size(), value);
    }
    return text;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t Field(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

void ExpectFile(const std::string& path, Check check) {
    namespace fs = std::filesystem;
    if (check == Check::Absent) {
        EXPECT_FALSE(fs::exists(path)) << path;
        return;
    }
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    std::string bytes = ReadWhole(path);
    switch (check) {
        case Check::Wav:
            ASSERT_GE(bytes.size(), 44u) << path;
            EXPECT_EQ(bytes.substr(0, 4), "RIFF") << path;
            EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ") << path;
            EXPECT_EQ(Field(bytes, 4), bytes.size() - 8) << path;
            EXPECT_EQ(Field(bytes, 40), bytes.size() - 44) << path;
            EXPECT_EQ(bytes.find("kelvas5"), std::string::npos) << path << " holds a console line";
            EXPECT_EQ(bytes.find(EscapeLine), std::string::npos) << path << " holds the last line";
            break;
        case Check::Png:
            EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << path;
            break;
        default:
            break;
    }
}

class StartUp : public testing::TestWithParam<StartUpCase> {};

TEST_P(StartUp, EndsAsTheRowSays) {
    const StartUpCase& c = GetParam();
    std::string work = MakeTempDir("k5-start");
    std::string data = c.interruptInScene1 ? MakeFastDataDir() : BuildPath("data");
    ASSERT_FALSE(work.empty());
    ASSERT_FALSE(data.empty());
    ChildRun run;
    run.workDir = work + "/start";
    std::filesystem::create_directory(run.workDir);
    run.removeWorkDir = c.removeWorkDir;
    run.closed = c.closed;
    run.fileSizeLimit = c.fileSizeLimit;
    run.args = {BuildPath("kelvas5"), "--data", data};
    for (const std::string& o : c.options) run.args.push_back(Substituted(o, run.workDir, data));
    for (const std::string& e : c.env) run.env.push_back(Substituted(e, run.workDir, data));
    run.diagLog = work + "/diag.log";
    if (c.interruptInScene1) {
        Intervention interrupt;
        interrupt.signal = SIGINT;
        interrupt.moment = Intervention::Moment::DiagLine;
        interrupt.diagLinePrefix = "scene scene=1";
        interrupt.delaySeconds = 0.3;
        run.interventions = {interrupt};
    }
    ChildResult r = RunChild(run);
    ASSERT_FALSE(r.timedOut) << r.err;
    ASSERT_EQ(r.killedBy, 0) << r.err;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // A write error may end a run before its closing line, or only at its end.
    if (c.lastErrorHas == nullptr) {
        EXPECT_EQ(r.out, c.escapeLine ? std::string(EscapeLine) + "\n" : "");
    }
    // A recording's progress and closing lines go to stderr where it is open.
    bool recording = std::find(c.options.begin(), c.options.end(), "--record") != c.options.end();
    std::vector<std::string> own = OwnErrorLines(r.err);
    if (c.lastErrorHas != nullptr) {
        ASSERT_FALSE(own.empty());
        EXPECT_NE(own.back().find(c.lastErrorHas), std::string::npos) << r.err;
    } else if (!recording || c.exitCode != 0) {
        EXPECT_EQ(own, c.errors) << r.err;
    }
    for (const FileCheck& f : c.files) ExpectFile(Substituted(f.path, run.workDir, data), f.check);
    if (c.interruptInScene1) std::filesystem::remove_all(data);
    std::filesystem::remove_all(work);
}

const char* const GoneLine = "kelvas5: cannot use the current directory: No such file or directory";

// clang-format off
const StartUpCase Cases[] = {
    // A closed descriptor would be the first file's: the console's lines would go into it.
    {"stderr_closed_while_recording", {2}, 0, false, {"--record", "rec", "--escape-at", "0.5"}, {},
     false, 0, true, {}, nullptr,
     {{"{work}/rec/audio.wav", Check::Wav}, {"{work}/rec/frame-000000.png", Check::Png}}},
    {"stdout_closed_while_recording", {1}, 0, false, {"--record", "rec", "--escape-at", "0.5"}, {},
     false, 0, false, {}, nullptr,
     {{"{work}/rec/audio.wav", Check::Wav}, {"{work}/rec/frame-000000.png", Check::Png}}},
    {"all_three_closed_while_recording", {0, 1, 2}, 0, false,
     {"--record", "rec", "--escape-at", "0.5"}, {}, false, 0, false, {}, nullptr,
     {{"{work}/rec/audio.wav", Check::Wav}, {"{work}/rec/frame-000000.png", Check::Png}}},
    // A deleted working directory leaves nothing to resolve a relative path against.
    {"working_directory_deleted", {}, 0, true, {"--offline"}, {}, false, 1, false, {GoneLine},
     nullptr, {}},
    {"working_directory_deleted_recording", {}, 0, true, {"--record", "rec"}, {}, false, 1, false,
     {GoneLine}, nullptr, {{"{data}/rec", Check::Absent}}},
    // Relative paths of the command line and the environment are the start directory's, also
    // once the program has moved into the data directory.
    {"relative_paths_from_the_start_directory", {}, 0, false, {},
     {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=audio.raw"}, true, 130,
     true, {}, nullptr,
     {{"{work}/audio.raw", Check::Exists}, {"{data}/audio.raw", Check::Absent}}},
    // audio.wav reaches the limit after about half a second: a write error, not SIGXFSZ.
    {"file_size_limit_while_recording", {}, 100000, false,
     {"--record", "rec", "--escape-at", "2"}, {}, false, 1, false, {}, "File too large",
     {{"{work}/rec/frame-000000.png", Check::Png}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, StartUp, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<StartUpCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
