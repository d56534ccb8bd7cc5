// What the programs write, and what they must leave alone: devices, symlinks planted in their
// folders, an earlier recording, a folder another run holds, files that cannot be written, and
// the messages of values out of range. Each row: the setup in a scratch folder, the command,
// the lines on stderr, the exit code and the state of the files afterwards. Rows where
// permissions matter run again as nobody when the suite runs as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/expected_outcome.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;

enum class Setup {
    None,
    OwnFullDevice,        // {w}/full: a device that is always full, made here (needs the right)
    LinkToTarget,         // {w}/link -> {w}/target.png, which holds "old"
    PlantedFrameLink,     // {w}/out/frame-0000.png -> {w}/secret
    EarlierFrame,         // {w}/rec/frame-000000.png from an earlier run
    PlantedAudioLink,     // {w}/rec/audio.wav -> {w}/secret
    LockedFolder,         // {w}/rec, locked by another process (this test) for its run
    FifoFrame,            // {w}/rec/frame-000003.png is a FIFO nobody reads
    FifoAudio,            // {w}/rec/audio.wav is a FIFO nobody reads
    FullAudio,            // {w}/rec/audio.wav is a full device (needs the right)
    ReadOnlyFolder,       // {w}/ro, mode 0555
    ModuleLinkLoop,       // {d}/gaggu.zr7 -> itself
    StreamFifo,           // {d}/epilli.zr7 is a FIFO nobody writes
    HugeModule,           // {d}/gaggu.zr7 of 300 MB (sparse)
    FullPreviewWav,       // {w}/ds/preview/gaggu.wav is a full device (needs the right)
    StartFolder,          // {w}/start, the working directory of the run
    NullFrame,            // {w}/rec/frame-000003.png is a /dev/null of its own (needs the right)
    TheirsInSticky,       // {w}/sticky (1777, root's) holds theirs.png, .mkv, .log: root's, 0644
    ReadOnlyOwn,          // {w}/mine.png, the runner's own, 0444, holds "mine"
    HardLinked,           // {w}/linked.png holds "old" and is also {w}/other-name
    OthersWritable,       // {w}/shared.png of user and group 65534, 0666, holds "old"
    StaleTemporary,       // a temporary of a process that is gone beside {w}/out.png
    StaleFrameTemporary,  // and one in {w}/rec, beside a frame
    EmptyData,            // {w}/empty, a data folder without the data
    DiagFifo,             // {w}/fifo is a FIFO nobody reads
    RgbPng,               // {w}/rgb.png, a 1x1 PNG in RGB, not paletted
};

enum class Check {
    None,
    DevFullIntact,         // /dev/full is still the device
    OwnDeviceIntact,       // {w}/full is still a device
    WrittenThroughLink,    // {w}/link still a link; {w}/target.png a PNG now
    PngOnStdout,           // standard output holds the PNG
    SecretIntact,          // {w}/secret still says "secret"; the planted name is a file now
    EarlierFrameIntact,    // {w}/rec/frame-000000.png as it was, nothing else written
    ThreeFrames,           // frames 0 to 2 and an audio.wav of exactly their length, no temporary
    DataIntactLogAtStart,  // {d}/kroop.zr7 untouched; {w}/start/kroop.zr7 is the log
    FfmpegLineWorks,       // the printed ffmpeg command makes the video from the recording
    AudioValidWhenKilled,  // after SIGKILL audio.wav's header counts what it holds
    TheirsIntact,          // {w}/sticky/theirs.* still root's and "theirs"
    MineIntact,            // {w}/mine.png still "mine", 0444
    LinksIntact,           // {w}/linked.png and {w}/other-name still one file that holds "old"
    OwnerKept,             // {w}/shared.png a PNG now, still 65534's and 0666
    NoTemporaries,         // no name that begins with a dot anywhere under {w}
    NoRecording,           // {w}/rec is gone (it was made for the run)
    AudioCoversFrames,     // audio.wav's header true to its length; the frames those it covers
};

enum class Who {
    Anyone,        // the test's own user
    AlsoNobody,    // and again as nobody when the test runs as root
    Unprivileged,  // a user that permissions hold back: nobody when the test runs as root
};

struct OutputCase {
    const char* name;
    Setup setup;
    std::vector<std::string> args;  // args[0]: kelvas5, zr7 or kelvas5-data; {w}, {d} expand
    std::vector<std::string> env;
    // The lines kelvas5 writes on stderr, progress lines left out; "*" matches any one line.
    std::vector<std::string> lines;
    int exitCode;
    Check check;
    Who who;
    long fileSizeLimit = 0;   // ulimit -f, in bytes; 0: none
    bool interrupt = false;   // SIGINT once the run's handlers are in place
    long addressSpaceKb = 0;  // ulimit -v; 0: none
};

void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Expand(std::string text, const std::string& w, const std::string& d) {
    for (auto [key, value] : {std::pair<const char*, const std::string&>{"{w}", w}, {"{d}", d}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, value);
    }
    return text;
}

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

bool MakeFullDevice(const std::string& path) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

// RunChild starts a run as nobody from a copy of the program that nobody can reach; the data
// is copied into the scratch folder.
class Outputs : public testing::TestWithParam<std::tuple<OutputCase, bool>> {};

TEST_P(Outputs, LeaveWhatTheRowSays) {
    const auto& [c, asNobody] = GetParam();
    std::string w = MakeTempDir("k5-outputs");
    ASSERT_FALSE(w.empty());
    std::string d = w + "/data";
    fs::copy(BuildPath("data"), d);
    Put(w + "/secret", "secret");
    int lock_fd = -1;
    bool device_needed = false;
    switch (c.setup) {
        case Setup::None:
        case Setup::ReadOnlyFolder:
            break;
        case Setup::OwnFullDevice:
            device_needed = !MakeFullDevice(w + "/full");
            break;
        case Setup::LinkToTarget:
            Put(w + "/target.png", "old");
            fs::create_symlink(w + "/target.png", w + "/link");
            break;
        case Setup::PlantedFrameLink:
            fs::create_directory(w + "/out");
            fs::create_symlink(w + "/secret", w + "/out/frame-0000.png");
            break;
        case Setup::EarlierFrame:
            fs::create_directory(w + "/rec");
            Put(w + "/rec/frame-000000.png", "old frame");
            break;
        case Setup::PlantedAudioLink:
            fs::create_directory(w + "/rec");
            fs::create_symlink(w + "/secret", w + "/rec/audio.wav");
            break;
        case Setup::LockedFolder:
            fs::create_directory(w + "/rec");
            lock_fd = open((w + "/rec").c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
            break;
        case Setup::FifoFrame:
            fs::create_directory(w + "/rec");
            ASSERT_EQ(mkfifo((w + "/rec/frame-000003.png").c_str(), 0666), 0);
            break;
        case Setup::FifoAudio:
            fs::create_directory(w + "/rec");
            ASSERT_EQ(mkfifo((w + "/rec/audio.wav").c_str(), 0666), 0);
            break;
        case Setup::FullAudio:
            fs::create_directory(w + "/rec");
            device_needed = !MakeFullDevice(w + "/rec/audio.wav");
            break;
        case Setup::ModuleLinkLoop:
            fs::remove(d + "/gaggu.zr7");
            fs::create_symlink("gaggu.zr7", d + "/gaggu.zr7");
            break;
        case Setup::StreamFifo:
            fs::remove(d + "/epilli.zr7");
            ASSERT_EQ(mkfifo((d + "/epilli.zr7").c_str(), 0666), 0);
            break;
        case Setup::HugeModule:
            fs::resize_file(d + "/gaggu.zr7", 300u << 20);
            break;
        case Setup::FullPreviewWav:
            fs::create_directories(w + "/ds/preview");
            device_needed = !MakeFullDevice(w + "/ds/preview/gaggu.wav");
            break;
        case Setup::StartFolder:
            fs::create_directory(w + "/start");
            break;
        case Setup::NullFrame:
            fs::create_directory(w + "/rec");
            device_needed =
                mknod((w + "/rec/frame-000003.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0;
            break;
        case Setup::TheirsInSticky:  // made below, after the scratch folder is given away
        case Setup::ReadOnlyOwn:
        case Setup::OthersWritable:
            break;
        case Setup::HardLinked:
            Put(w + "/linked.png", "old");
            fs::create_hard_link(w + "/linked.png", w + "/other-name");
            break;
        case Setup::StaleTemporary:
        case Setup::StaleFrameTemporary: {
            pid_t gone = fork();
            if (gone == 0) _exit(0);
            waitpid(gone, nullptr, 0);
            if (c.setup == Setup::StaleTemporary) {
                Put(w + "/.out.png." + std::to_string(gone) + "-0.tmp", "half");
            } else {
                fs::create_directory(w + "/rec");
                Put(w + "/rec/.frame-000001.png." + std::to_string(gone) + "-3.tmp", "half");
            }
            break;
        }
        case Setup::EmptyData:
            fs::create_directory(w + "/empty");
            break;
        case Setup::DiagFifo:
            ASSERT_EQ(mkfifo((w + "/fifo").c_str(), 0666), 0);
            break;
        case Setup::RgbPng:
            Put(w + "/rgb.png",
                std::string(
                    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
                    "\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00"
                    "\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9"
                    "\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                    69));
            break;
    }
    if (device_needed) {
        fs::remove_all(w);
        GTEST_SKIP() << "no right to make a device node";
    }
#if defined(__SANITIZE_ADDRESS__)
    if (c.addressSpaceKb > 0) {
        fs::remove_all(w);
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
    }
#endif
    if (asNobody) {
        for (const auto& entry : fs::recursive_directory_iterator(w)) {
            lchown(entry.path().c_str(), 65534, 65534);
        }
        chown(w.c_str(), 65534, 65534);
    }
    if (c.setup == Setup::TheirsInSticky) {
        if (geteuid() != 0) {
            fs::remove_all(w);
            GTEST_SKIP() << "needs root to make another user's files";
        }
        fs::create_directory(w + "/sticky");
        chmod((w + "/sticky").c_str(), 01777);
        for (const char* name : {"theirs.png", "theirs.mkv", "theirs.log"}) {
            Put(w + "/sticky/" + name, "theirs");
            chmod((w + "/sticky/" + name).c_str(), 0644);
        }
    }
    if (c.setup == Setup::ReadOnlyOwn) {
        Put(w + "/mine.png", "mine");
        if (asNobody) chown((w + "/mine.png").c_str(), 65534, 65534);
        chmod((w + "/mine.png").c_str(), 0444);
    }
    if (c.setup == Setup::OthersWritable) {
        Put(w + "/shared.png", "old");
        chown((w + "/shared.png").c_str(), 65534, 65534);  // as root; else the runner's own
        chmod((w + "/shared.png").c_str(), 0666);
    }
    if (c.setup == Setup::ReadOnlyFolder) {
        fs::create_directory(w + "/ro");
        if (asNobody) chown((w + "/ro").c_str(), 65534, 65534);
        chmod((w + "/ro").c_str(), 0555);
    }

    ChildRun run;
    run.args.push_back(BuildPath(c.args[0]));
    for (size_t i = 1; i < c.args.size(); ++i) {
        std::string arg = Expand(c.args[i], w, d);
        // LONG: a name of 251 characters, 255 with ".png", the longest a folder holds.
        if (size_t at = arg.find("LONG"); at != std::string::npos) {
            arg.replace(at, 4, std::string(251, 'n'));
        }
        run.args.push_back(arg);
    }
    for (const std::string& e : c.env) run.env.push_back(Expand(e, w, d));
    run.asNobody = asNobody;
    run.timeoutSeconds = 60;
    if (c.setup == Setup::StartFolder) run.workDir = w + "/start";
    run.fileSizeLimit = c.fileSizeLimit;
    run.addressSpaceKb = c.addressSpaceKb;
    if (c.interrupt) {
        Intervention interrupt;
        interrupt.signal = SIGINT;
        run.interventions.push_back(interrupt);
    }
    if (c.check == Check::AudioValidWhenKilled) {
        run.diagLog = w + "/diag.log";
        Intervention kill;
        kill.action = Intervention::Action::Signal;
        kill.signal = SIGKILL;
        kill.moment = Intervention::Moment::DiagLine;
        kill.diagLinePrefix = "sound device";
        kill.delaySeconds = 0.3;
        run.interventions.push_back(kill);
    }
    ChildResult r = RunChild(run);
    if (lock_fd >= 0) close(lock_fd);
    EXPECT_FALSE(r.timedOut) << r.err;

    if (c.check == Check::AudioValidWhenKilled) {
        EXPECT_EQ(r.killedBy, SIGKILL) << r.err;
    } else {
        EXPECT_EQ(r.killedBy, 0) << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::vector<std::string> own;
        for (const std::string& line : OwnErrorLines(r.err)) {
            if (line.rfind("\r", 0) != 0) own.push_back(line);
        }
        ASSERT_EQ(own.size(), c.lines.size()) << r.err;
        for (size_t i = 0; i < own.size(); ++i) {
            if (c.lines[i] != "*") {
                EXPECT_EQ(own[i], Expand(c.lines[i], w, d)) << r.err;
            }
        }
    }

    switch (c.check) {
        case Check::None:
            break;
        case Check::DevFullIntact:
            EXPECT_TRUE(fs::is_character_file(fs::symlink_status("/dev/full")));
            break;
        case Check::OwnDeviceIntact:
            EXPECT_TRUE(fs::is_character_file(fs::symlink_status(w + "/full")));
            break;
        case Check::WrittenThroughLink:
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(w + "/link")));
            EXPECT_EQ(Contents(w + "/target.png").substr(1, 3), "PNG");
            break;
        case Check::PngOnStdout:
            EXPECT_EQ(r.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
            break;
        case Check::SecretIntact: {
            EXPECT_EQ(Contents(w + "/secret"), "secret");
            std::string planted =
                c.setup == Setup::PlantedFrameLink ? "/out/frame-0000.png" : "/rec/audio.wav";
            fs::file_status status = fs::symlink_status(w + planted);
            EXPECT_EQ(fs::is_regular_file(status), r.exitCode == 0);
            EXPECT_EQ(fs::is_symlink(status), r.exitCode != 0);
            break;
        }
        case Check::EarlierFrameIntact:
            EXPECT_EQ(Contents(w + "/rec/frame-000000.png"), "old frame");
            EXPECT_EQ(std::distance(fs::directory_iterator(w + "/rec"), {}), 1);
            break;
        case Check::ThreeFrames: {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(w + "/rec")) {
                names.push_back(entry.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names,
                      (std::vector<std::string>{"audio.wav", "frame-000000.png", "frame-000001.png",
                                                "frame-000002.png", "frame-000003.png"}));
            fs::file_status planted = fs::symlink_status(w + "/rec/frame-000003.png");
            EXPECT_TRUE(fs::is_fifo(planted) || fs::is_character_file(planted));
            std::string wav = Contents(w + "/rec/audio.wav");
            ASSERT_GE(wav.size(), 44u);
            // Three refreshes of 359200 / 25175000 s in whole samples.
            uint32_t samples = 3ull * 359200 * 44100 / 25175000;
            EXPECT_EQ(Le32(wav, 40), samples * 4);
            EXPECT_EQ(Le32(wav, 4), 36 + samples * 4);
            EXPECT_EQ(wav.size(), 44u + samples * 4);
            break;
        }
        case Check::DataIntactLogAtStart:
            EXPECT_EQ(Contents(d + "/kroop.zr7"), Contents(BuildPath("data/kroop.zr7")));
            EXPECT_NE(Contents(w + "/start/kroop.zr7").find(" sound device: "), std::string::npos);
            break;
        case Check::FfmpegLineWorks: {
            if (!HaveTool("ffmpeg")) break;
            std::vector<std::string> lines = Lines(r.err);
            ASSERT_FALSE(lines.empty());
            std::string command = lines.back();
            ASSERT_EQ(command.rfind("ffmpeg ", 0), 0u) << command;
            ASSERT_EQ(std::system(("cd " + w + " && ffmpeg -v error -nostdin " + command.substr(7) +
                                   " > /dev/null 2>&1")
                                      .c_str()),
                      0)
                << command;
            EXPECT_GT(fs::file_size(w + "/100% it's/kelvas5.mp4"), 1000u);
            break;
        }
        case Check::AudioValidWhenKilled: {
            std::string wav = Contents(w + "/rec/audio.wav");
            ASSERT_GE(wav.size(), 44u);
            EXPECT_EQ(wav.substr(0, 4), "RIFF");
            uint32_t data = Le32(wav, 40);
            EXPECT_GT(data, 0u) << "nothing recorded before the kill";
            EXPECT_EQ(Le32(wav, 4), 36 + data);
            // The samples are written before the header counts them.
            EXPECT_LE(44u + data, wav.size());
            EXPECT_EQ(data % 4, 0u);
            break;
        }
        case Check::TheirsIntact:
            for (const char* name : {"theirs.png", "theirs.mkv", "theirs.log"}) {
                struct stat info {};
                ASSERT_EQ(stat((w + "/sticky/" + name).c_str(), &info), 0) << name;
                EXPECT_EQ(info.st_uid, 0u) << name;
                EXPECT_EQ(Contents(w + "/sticky/" + name), "theirs") << name;
            }
            break;
        case Check::MineIntact:
            EXPECT_EQ(Contents(w + "/mine.png"), "mine");
            EXPECT_EQ(fs::status(w + "/mine.png").permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            break;
        case Check::LinksIntact:
            EXPECT_EQ(Contents(w + "/linked.png"), "old");
            EXPECT_TRUE(fs::equivalent(w + "/linked.png", w + "/other-name"));
            break;
        case Check::OwnerKept: {
            struct stat info {};
            ASSERT_EQ(stat((w + "/shared.png").c_str(), &info), 0);
            EXPECT_EQ(Contents(w + "/shared.png").substr(1, 3), "PNG");
            if (geteuid() == 0) {
                EXPECT_EQ(info.st_uid, 65534u);
                EXPECT_EQ(info.st_gid, 65534u);
            }
            EXPECT_EQ(info.st_mode & 07777, 0666u);
            break;
        }
        case Check::NoTemporaries:
            for (const auto& entry : fs::recursive_directory_iterator(w)) {
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
            }
            break;
        case Check::NoRecording:
            EXPECT_FALSE(fs::exists(fs::symlink_status(w + "/rec")));
            break;
        case Check::AudioCoversFrames: {
            std::string wav = Contents(w + "/rec/audio.wav");
            ASSERT_GE(wav.size(), 44u);
            EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
            EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
            int64_t frames = std::distance(fs::directory_iterator(w + "/rec"), {}) - 1;
            auto sound = [](int64_t n) { return uint64_t(n) * 359200 * 44100 / 25175000 * 4; };
            EXPECT_GT(frames, 0);
            EXPECT_LE(sound(frames), Le32(wav, 40));
            EXPECT_GT(sound(frames + 1), Le32(wav, 40));
            break;
        }
    }
    chmod((w + "/ro").c_str(), 0755);
    fs::remove_all(w);
}

const char* const Escaped = "*";

// clang-format off
const OutputCase Cases[] = {
    // A device as the target is written into, never replaced, and its failure is the system's.
    {"pcx_decode_to_dev_full", Setup::None,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "/dev/full"}, {},
     {"zr7: cannot write /dev/full: No space left on device"}, 1, Check::DevFullIntact, Who::AlsoNobody},
    {"pcx_decode_to_own_full_device", Setup::OwnFullDevice,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/full"}, {},
     {"zr7: cannot write {w}/full: No space left on device"}, 1, Check::OwnDeviceIntact, Who::Anyone},
    {"pcx_decode_to_stdout", Setup::None,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "/dev/stdout"}, {}, {}, 0, Check::PngOnStdout, Who::Anyone},
    // A symlink the user names is written through; one planted in a folder zr7 fills is not.
    {"pcx_decode_through_named_link", Setup::LinkToTarget,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/link"}, {}, {}, 0, Check::WrittenThroughLink, Who::AlsoNobody},
    {"decode_replaces_planted_link", Setup::PlantedFrameLink,
     {"zr7", "decode", "{d}/kroop.zr7", "{w}/out"}, {}, {}, 0, Check::SecretIntact, Who::AlsoNobody},
    // The recorder's folder: an earlier recording, a planted link, another run, a FIFO.
    {"record_refuses_earlier_frames", Setup::EarlierFrame,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "0.1"}, {},
     {"kelvas5: {w}/rec already holds a recording; --overwrite replaces its frames and audio.wav"},
     1, Check::EarlierFrameIntact, Who::Anyone},
    {"record_refuses_planted_audio_link", Setup::PlantedAudioLink,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "0.1"}, {},
     {"kelvas5: {w}/rec already holds a recording; --overwrite replaces its frames and audio.wav"},
     1, Check::SecretIntact, Who::AlsoNobody},
    {"record_overwrite_removes_planted_link", Setup::PlantedAudioLink,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--overwrite", "--escape-at", "0.1"}, {},
     {Escaped, Escaped}, 0, Check::SecretIntact, Who::AlsoNobody},
    {"record_into_a_folder_another_run_holds", Setup::LockedFolder,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "0.1"}, {},
     {"kelvas5: cannot write into {w}/rec: another run is writing into it"}, 1, Check::None, Who::Anyone},
    {"record_frame_write_fails", Setup::FifoFrame,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "1"}, {},
     {"kelvas5: cannot write {w}/rec/frame-000003.png: not a regular file"}, 1,
     Check::ThreeFrames, Who::Anyone},
    {"record_audio_is_a_fifo", Setup::FifoAudio,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "0.1"}, {},
     {"kelvas5: cannot write {w}/rec/audio.wav: not a regular file"}, 1, Check::None, Who::Anyone},
    {"record_audio_on_a_full_device", Setup::FullAudio,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "0.1"}, {},
     {"kelvas5: cannot write {w}/rec/audio.wav: not a regular file"}, 1, Check::None, Who::Anyone},
    {"record_into_read_only_folder", Setup::ReadOnlyFolder,
     {"kelvas5", "--data", "{d}", "--record", "{w}/ro", "--escape-at", "0.1"}, {},
     {"kelvas5: cannot write {w}/ro/audio.wav: Permission denied"}, 1, Check::None,
     Who::Unprivileged},
    {"record_killed_leaves_valid_audio", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "60"}, {}, {}, 0,
     Check::AudioValidWhenKilled, Who::Anyone},
    // A folder name with a % and a quote: the printed command makes the video as it is.
    {"record_ffmpeg_line_quotes_the_folder", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/100% it's", "--escape-at", "0.1"}, {},
     {Escaped, Escaped}, 0, Check::FfmpegLineWorks, Who::Anyone},
    // The diagnostic log: relative to where the program started, never inside --data.
    {"diag_relative_to_the_start_folder", Setup::StartFolder,
     {"kelvas5", "--data", "{d}", "--offline", "--escape-at", "0.1"}, {"KELVAS5_DIAG=kroop.zr7"},
     {}, 0, Check::DataIntactLogAtStart, Who::Anyone},
    {"diag_cannot_be_opened", Setup::None,
     {"kelvas5", "--data", "{d}", "--offline", "--escape-at", "0.1"},
     {"KELVAS5_DIAG={w}/missing/diag.log"},
     {"kelvas5: KELVAS5_DIAG: cannot write {w}/missing/diag.log: No such file or directory; no "
      "diagnostic log"}, 0, Check::None, Who::Anyone},
    {"diag_in_read_only_folder", Setup::ReadOnlyFolder,
     {"kelvas5", "--data", "{d}", "--offline", "--escape-at", "0.1"}, {"KELVAS5_DIAG={w}/ro/diag.log"},
     {"kelvas5: KELVAS5_DIAG: cannot write {w}/ro/diag.log: Permission denied; no diagnostic log"},
     0, Check::None, Who::Unprivileged},
    // Data that is not what it should be, named.
    {"module_symlink_loop", Setup::ModuleLinkLoop, {"kelvas5", "--data", "{d}", "--offline"}, {},
     {"MIDAS Error: File does not exist",
      "kelvas5: cannot open gaggu.zr7: Too many levels of symbolic links"}, 1, Check::None, Who::Anyone},
    {"module_larger_than_any_s3m", Setup::HugeModule, {"kelvas5", "--data", "{d}", "--offline"}, {},
     {"MIDAS Error: Invalid module file",
      "kelvas5: gaggu.zr7: larger than 268499456 bytes, the most an S3M holds"}, 1, Check::None,
     Who::Anyone},
    {"stream_is_a_fifo", Setup::StreamFifo, {"kelvas5", "--data", "{d}", "--offline"}, {},
     {Escaped, "kelvas5: cannot open epilli.zr7: not a regular file"}, 5, Check::None, Who::Anyone},
    {"zr7_info_of_an_endless_file", Setup::None, {"zr7", "info", "/dev/zero"}, {},
     {"zr7: /dev/zero: larger than 64770024 bytes, the most zr7 reads of a stream"}, 1,
     Check::None, Who::Anyone},
    {"zr7_decode_frames_past_the_end", Setup::None,
     {"zr7", "decode", "--frames", "2", "{d}/kroop.zr7", "{w}/out"}, {},
     {"zr7: warning: --frames 2: {d}/kroop.zr7 holds 1 whole frames; the frames from 1 on are "
      "what the reader makes of the end of the file"}, 0, Check::None, Who::Anyone},
    {"zr7_size_beyond_32_bits", Setup::None,
     {"zr7", "pcx-decode", "--size", "4294967297x1", "{d}/tarpo.zr7", "{w}/x.png"}, {},
     {"zr7: --size 4294967297x1: expected WIDTHxHEIGHT, each from 1 to 65535, as 256x256"}, 1,
     Check::None, Who::Anyone},
    {"data_preview_on_a_full_device", Setup::FullPreviewWav,
     {"kelvas5-data", "{w}/ds", "--preview"}, {},
     {"kelvas5-data: cannot write {w}/ds/preview/gaggu.wav: not a regular file"}, 1,
     Check::None, Who::Anyone},
    // Only a file the user may write is replaced, and it stays what it was to its users.
    {"pcx_decode_over_another_users_file", Setup::TheirsInSticky,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/sticky/theirs.png"}, {},
     {"zr7: cannot write {w}/sticky/theirs.png: Permission denied"}, 1, Check::TheirsIntact,
     Who::Unprivileged},
    {"video_over_another_users_file", Setup::TheirsInSticky,
     {"kelvas5", "--data", "{d}", "--video", "{w}/sticky/theirs.mkv", "--video-height", "120",
      "--escape-at", "0.1"}, {},
     {"kelvas5: cannot write {w}/sticky/theirs.mkv: Permission denied"}, 1, Check::TheirsIntact,
     Who::Unprivileged},
    {"diag_over_another_users_file", Setup::TheirsInSticky,
     {"kelvas5", "--data", "{d}", "--offline", "--escape-at", "0.1"},
     {"KELVAS5_DIAG={w}/sticky/theirs.log"},
     {"kelvas5: KELVAS5_DIAG: cannot write {w}/sticky/theirs.log: Permission denied; no "
      "diagnostic log"}, 0, Check::TheirsIntact, Who::Unprivileged},
    {"pcx_decode_over_own_read_only_file", Setup::ReadOnlyOwn,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/mine.png"}, {},
     {"zr7: cannot write {w}/mine.png: Permission denied"}, 1, Check::MineIntact, Who::Unprivileged},
    {"pcx_decode_over_hard_linked_file", Setup::HardLinked,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/linked.png"}, {},
     {"zr7: cannot write {w}/linked.png: it has 2 hard links, which a replacement would part"}, 1,
     Check::LinksIntact, Who::AlsoNobody},
    {"pcx_decode_keeps_owner_and_mode", Setup::OthersWritable,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/shared.png"}, {}, {}, 0, Check::OwnerKept,
     Who::Anyone},
    // Temporaries: of a name as long as a folder allows, of killed runs, past the size limit.
    {"pcx_decode_to_a_255_character_name", Setup::None,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/LONG.png"}, {}, {}, 0, Check::NoTemporaries,
     Who::Anyone},
    {"pcx_decode_removes_a_killed_runs_temporary", Setup::StaleTemporary,
     {"zr7", "pcx-decode", "{d}/tarpo.zr7", "{w}/out.png"}, {}, {}, 0, Check::NoTemporaries,
     Who::Anyone},
    {"record_removes_a_killed_runs_temporary", Setup::StaleFrameTemporary,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "0.1"}, {},
     {Escaped, Escaped}, 0, Check::NoTemporaries, Who::Anyone},
    {"zr7_decode_past_the_file_size_limit", Setup::None,
     {"zr7", "decode", "{d}/kroop.zr7", "{w}/out"}, {},
     {"zr7: cannot write {w}/out/frame-0000.png: File too large"}, 1, Check::NoTemporaries,
     Who::Anyone, 8192},
    {"data_past_the_file_size_limit", Setup::None, {"kelvas5-data", "{w}/ds"}, {},
     {"kelvas5-data: cannot write {w}/ds/epilli.zr7: File too large"}, 1, Check::NoTemporaries,
     Who::Anyone, 8192},
    // A recording that is not one, or whose sound stops, says so and leaves nothing to mistake.
    {"record_frame_is_a_planted_null_device", Setup::NullFrame,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "1"}, {},
     {"kelvas5: cannot write {w}/rec/frame-000003.png: not a regular file"}, 1,
     Check::ThreeFrames, Who::Anyone},
    {"record_with_the_log_as_its_audio", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--escape-at", "1"},
     {"KELVAS5_DIAG={w}/rec/audio.wav"},
     {"kelvas5: KELVAS5_DIAG names {w}/rec/audio.wav, a file of the recording in {w}/rec"}, 1,
     Check::NoRecording, Who::Anyone},
    {"record_starting_past_the_end", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--start-at", "100"}, {},
     {"kelvas5: no refresh was recorded; nothing written into {w}/rec"}, 1, Check::NoRecording,
     Who::Anyone},
    {"record_escaped_before_its_start", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--start-at", "scene5", "--escape-at",
      "10"}, {},
     {"kelvas5: no refresh was recorded; nothing written into {w}/rec"}, 1, Check::NoRecording,
     Who::Anyone},
    {"record_interrupted_in_its_seek", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec", "--refresh", "1000", "--start-at", "79"},
     {},
     {"kelvas5: no refresh was recorded; nothing written into {w}/rec"}, 130,
     Check::NoRecording, Who::Anyone, 0, true},
    {"record_without_its_data", Setup::EmptyData,
     {"kelvas5", "--data", "{w}/empty", "--record", "{w}/rec"}, {}, {Escaped, Escaped}, 2,
     Check::NoRecording, Who::Anyone},
    {"record_past_the_file_size_limit", Setup::None,
     {"kelvas5", "--data", "{d}", "--record", "{w}/rec"}, {},
     {"kelvas5: cannot write {w}/rec/audio.wav: File too large"}, 1, Check::AudioCoversFrames,
     Who::Anyone, 512000},
    // Raw frames go out as they are made: 100 MB of them in 60 MB of address space.
    {"zr7_decode_raw_streams_its_frames", Setup::None,
     {"zr7", "decode", "--raw", "--frames", "1500", "{d}/kroop.zr7", "{w}/out"}, {}, {Escaped}, 0,
     Check::None, Who::Anyone, 0, false, 60000},
    // A picture zr7 cannot take is named once.
    {"pcx_encode_of_an_rgb_png", Setup::RgbPng, {"zr7", "pcx-encode", "{w}/rgb.png", "{w}/x.pcx"},
     {}, {"zr7: {w}/rgb.png: not a paletted PNG (colour type 2); save it with a palette"}, 1,
     Check::None, Who::Anyone},
    // A FIFO as the log waits for its reader only until the run is asked to end.
    {"diag_fifo_without_a_reader_interrupted", Setup::DiagFifo,
     {"kelvas5", "--data", "{d}", "--offline"}, {"KELVAS5_DIAG={w}/fifo"},
     {"kelvas5: KELVAS5_DIAG: cannot write {w}/fifo: no reader came to the FIFO before the run "
      "was asked to end; no diagnostic log"}, 130, Check::None, Who::Anyone, 0, true},
};
// clang-format on

// Each row as the test's user, and as nobody where the row asks for it and the test is root.
std::vector<std::tuple<OutputCase, bool>> Runs() {
    bool root = geteuid() == 0;
    std::vector<std::tuple<OutputCase, bool>> runs;
    for (const OutputCase& c : Cases) {
        if (c.who != Who::Unprivileged || !root) runs.emplace_back(c, false);
        if (c.who != Who::Anyone && root) runs.emplace_back(c, true);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, Outputs, testing::ValuesIn(Runs()),
                         [](const testing::TestParamInfo<std::tuple<OutputCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_as_nobody" : "");
                         });

// Values out of range and missing names: one line that names the value, then the usage. And
// the help that cannot be written: one line, code 1.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* firstLine;
    int exitCode;
    const char* stdoutPath = "";  // stdout on this file
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class Usage : public testing::TestWithParam<UsageCase> {};

TEST_P(Usage, NamesTheValueInPlainNumbers) {
    const UsageCase& c = GetParam();
    ChildRun run;
    run.args = {BuildPath(c.args[0])};
    run.args.insert(run.args.end(), c.args.begin() + 1, c.args.end());
    run.workDir = BuildPath("data");
    run.timeoutSeconds = 30;
    run.stdoutPath = c.stdoutPath;
    ChildResult r = RunChild(run);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(FirstLine(r.err), c.firstLine);
}

// clang-format off
const UsageCase UsageCases[] = {
    {"escape_at_nan", {"kelvas5", "--offline", "--escape-at", "nan"},
     "kelvas5: --escape-at nan: SECONDS must be a number from 0 to 86400", 2},
    {"escape_at_1e11", {"kelvas5", "--offline", "--escape-at", "1e11"},
     "kelvas5: --escape-at 1e11: SECONDS must be a number from 0 to 86400", 2},
    {"escape_at_negative", {"kelvas5", "--offline", "--escape-at", "-1"},
     "kelvas5: --escape-at -1: SECONDS must be a number from 0 to 86400", 2},
    {"scale_not_a_number", {"kelvas5", "--scale", "abc"},
     "kelvas5: --scale abc: N must be a whole number from 1 to 16", 2},
    {"record_empty_name", {"kelvas5", "--record", ""},
     "kelvas5: --record needs the name of a folder for the frames", 2},
    {"data_without_a_folder", {"kelvas5-data"},
     "kelvas5-data: DIR is required: the folder to write the data set into", 2},
    {"data_empty_folder_name", {"kelvas5-data", ""},
     "kelvas5-data: DIR is empty: name the folder to write the data set into", 2},
    {"help_into_a_full_device", {"kelvas5", "--help"},
     "kelvas5: cannot write the standard output: No space left on device", 1, "/dev/full"},
    {"version_into_a_full_device", {"kelvas5", "--version"},
     "kelvas5: cannot write the standard output: No space left on device", 1, "/dev/full"},
    {"zr7_help_into_a_full_device", {"zr7", "--help"},
     "zr7: cannot write the standard output: No space left on device", 1, "/dev/full"},
    {"data_help_into_a_full_device", {"kelvas5-data", "--help"},
     "kelvas5-data: cannot write the standard output: No space left on device", 1, "/dev/full"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Values, Usage, testing::ValuesIn(UsageCases),
                         [](const testing::TestParamInfo<UsageCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
