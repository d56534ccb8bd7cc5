// The one way files are written: what each kind of target holds afterwards, what happens to the
// things around it, and the messages of the failures.
#include "machine/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/run_child.h"

namespace {

namespace fs = std::filesystem;

// Checks what a write leaves on disk when the target is absent, a file, a link, a directory, a
// FIFO or a device. There are two roads: WriteNamedFile for a path the user chose, and
// WriteFileInFolder for a name inside an opened OutputFolder. The table sends the same targets
// down both, and they part over links: the first writes through a link, the second replaces it.
// Later tests drive OutputFile step by step, from opening through writing to Commit or Abandon,
// and try the folder's lock.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the file or empties an existing one. The temporary stream closes at the end of the
// statement, so the text is on disk when the call returns.
void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What lies at the target before the write.
enum class Target {
    Nothing,
    RegularFile,   // "old", mode 0640
    LinkToFile,    // a symlink to ../outside
    DanglingLink,  // a symlink to ../outside, which does not exist
    LinkLoop,      // a symlink to itself
    Directory,
};

struct TargetCase {
    const char* name;
    Target target;
    bool named;  // the user named the path; else a name in a folder the program fills
    // Afterwards:
    const char* error;     // the message, or nullptr when the write succeeds
    const char* atTarget;  // what reading the target gives
    bool targetIsLink;     // the symlink is still there
    const char* outside;   // what ../outside holds (nullptr: it does not exist)
};

// googletest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(WriteTarget, LeavesWhatTheRowSays) {
    const TargetCase& c = GetParam();
    std::string root = MakeTempDir("k5-output");
    ASSERT_FALSE(root.empty());
    std::string folder = root + "/folder";
    std::string target = folder + "/out.bin";
    // Lies one level above the folder, where the relative link ../outside leads, so it does not
    // count among the folder's entries.
    std::string outside = root + "/outside";
    fs::create_directory(folder);
    switch (c.target) {
        case Target::Nothing:
            break;
        case Target::RegularFile:
            Put(target, "old");
            // Set explicitly, because the mode a new file gets depends on the umask.
            chmod(target.c_str(), 0640);
            break;
        case Target::LinkToFile:
            // This text shows which way the write went: it becomes "new" when the link is followed
            // and stays when the link is replaced.
            Put(outside, "precious");
            fs::create_symlink("../outside", target);
            break;
        case Target::DanglingLink:
            fs::create_symlink("../outside", target);
            break;
        case Target::LinkLoop:
            // The link names itself, so following it never ends and the system gives up with an
            // error. The link as a directory entry can still be replaced.
            fs::create_symlink("out.bin", target);
            break;
        case Target::Directory:
            fs::create_directory(target);
            break;
    }

    std::string error;
    bool ok;
    if (c.named) {
        ok = WriteNamedFile(target, "new", 3, &error);
    } else {
        OutputFolder out;
        ASSERT_TRUE(out.Open(folder)) << out.Error();
        ok = WriteFileInFolder(out, "out.bin", "new", 3, &error);
    }
    if (c.error == nullptr) {
        EXPECT_TRUE(ok) << error;
    } else {
        EXPECT_FALSE(ok);
        // Both roads report the full path, even though the folder road is given only the name
        // out.bin.
        EXPECT_EQ(error, "cannot write " + target + ": " + c.error);
    }
    if (c.atTarget != nullptr) {
        // Reading follows links, so where the link is kept this gives the content of the outside
        // file.
        EXPECT_EQ(Contents(target), c.atTarget);
    }
    // symlink_status looks at the link itself. Following it would fail for the loop and find
    // nothing for a dangling link.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), c.targetIsLink);
    if (c.outside == nullptr) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    } else {
        EXPECT_EQ(Contents(outside), c.outside);
    }
    // A replaced file must pass its mode on to the new content: 0640 is read and write for the
    // owner and read for the group.
    if (c.target == Target::RegularFile && ok) {
        fs::perms kept = fs::status(target).permissions() & fs::perms::all;
        EXPECT_EQ(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // No temporary is left beside the target, whatever happened.
    size_t entries = static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    // One entry is expected in general, either the old target or the new file. None is right only
    // where nothing was there and the write failed.
    EXPECT_EQ(entries, c.target == Target::Nothing && !ok ? 0u : 1u);
    fs::remove_all(root);
}

// clang-format off
const TargetCase TargetCases[] = {
    {"named_new_file",          Target::Nothing,      true,  nullptr, "new", false, nullptr},
    {"named_replaces_file",     Target::RegularFile,  true,  nullptr, "new", false, nullptr},
    {"named_writes_through_link", Target::LinkToFile, true,  nullptr, "new", true,  "new"},
    {"named_creates_link_target", Target::DanglingLink, true, nullptr, "new", true, "new"},
    {"named_link_loop",         Target::LinkLoop,     true,  "Too many levels of symbolic links",
                                                                  nullptr, true, nullptr},
    {"named_directory",         Target::Directory,    true,  "Is a directory", nullptr, false, nullptr},
    {"folder_new_file",         Target::Nothing,      false, nullptr, "new", false, nullptr},
    {"folder_replaces_file",    Target::RegularFile,  false, nullptr, "new", false, nullptr},
    {"folder_replaces_link",    Target::LinkToFile,   false, nullptr, "new", false, "precious"},
    {"folder_replaces_dangling_link", Target::DanglingLink, false, nullptr, "new", false, nullptr},
    {"folder_replaces_link_loop", Target::LinkLoop,   false, nullptr, "new", false, nullptr},
    {"folder_directory",        Target::Directory,    false, "Is a directory", nullptr, false, nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Targets, WriteTarget, testing::ValuesIn(TargetCases),
                         [](const testing::TestParamInfo<TargetCase>& info) {
                             // The names become suffixes of the test names, so they must be unique
                             // and may hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

class OutputFileTest : public testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("k5-output"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(OutputFileTest, TheTargetKeepsItsOldContentUntilCommitted) {
    std::string path = dir_ + "/picture.png";
    Put(path, "old");
    OutputFile file;
    // Without a second argument, the new content stays away from the target's name until Commit.
    ASSERT_TRUE(file.OpenNamed(path)) << file.Error();
    ASSERT_TRUE(file.Write("new", 3));
    // Pushes the buffered bytes out, so the old content seen next is not merely the effect of
    // buffering.
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(Contents(path), "old");
    file.Abandon();
    EXPECT_EQ(Contents(path), "old");
    // The one entry is picture.png, so Abandon has removed the unfinished file as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(OutputFileTest, PublishedAtOnceGrowsUnderItsNameAndTakesHeaderUpdates) {
    std::string path = dir_ + "/audio.wav";
    Put(path, "an older recording");
    OutputFile file;
    ASSERT_TRUE(file.OpenNamed(path, OutputFile::Publish::AtOnce)) << file.Error();
    // Published at once, the path is already empty after opening; the older recording is gone
    // before the first write.
    EXPECT_EQ(Contents(path), "");
    ASSERT_TRUE(file.Write("0000data", 8));
    // Overwrites 4 bytes in place and keeps the length: 0000data becomes 1234data. The result can
    // be read under the file's name before any Commit.
    ASSERT_TRUE(file.WriteAt(0, "1234", 4));
    EXPECT_EQ(Contents(path), "1234data");
    ASSERT_TRUE(file.Truncate(6));
    // Seeking to the end returns the new length, 6, which leaves 1234da.
    EXPECT_EQ(file.Seek(0, SEEK_END), 6);
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Contents(path), "1234da");
}

TEST_F(OutputFileTest, AFifoIsWrittenIntoAndStaysAFifo) {
    std::string path = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO normally waits for the other end, so the reader needs a thread of its own.
    // Its result may be read only after join.
    std::thread reader([&] { received = Contents(path); });
    std::string error;
    EXPECT_TRUE(WriteNamedFile(path, "through the pipe", 16, &error)) << error;
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    // The FIFO must not have been replaced by a regular file of the same name.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
}

// A FIFO or a device by a name of the program's in its folder was put there: it is neither
// written into (a frame "written" to a planted /dev/null is lost) nor waited on, nor replaced.
TEST_F(OutputFileTest, AFifoOrDeviceInTheProgramsFolderIsRefused) {
    ASSERT_EQ(mkfifo((dir_ + "/frame-000000.png").c_str(), 0600), 0);
    bool device = mknod((dir_ + "/frame-000001.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    OutputFolder folder;
    ASSERT_TRUE(folder.Open(dir_));
    for (const char* name : {"frame-000000.png", "frame-000001.png"}) {
        if (!device && std::string(name) == "frame-000001.png") continue;
        std::string error;
        EXPECT_FALSE(WriteFileInFolder(folder, name, "x", 1, &error));
        EXPECT_EQ(error, "cannot write " + dir_ + "/" + name + ": not a regular file");
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ + "/frame-000000.png")));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir_ + "/frame-000001.png")));
    }
}

// A descriptor named through /proc (what /dev/stdout is) is written into, never replaced: a
// regular file behind it keeps its inode and what the shell's ">>" had put there.
TEST_F(OutputFileTest, StandardOutputAsAPathIsWrittenIntoDirectly) {
    std::string path = dir_ + "/stdout.txt";
    Put(path, "earlier ");
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    std::string error;
    EXPECT_TRUE(WriteNamedFile("/dev/fd/" + std::to_string(fd), "later", 5, &error)) << error;
    close(fd);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Contents(path), "earlier later");

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_TRUE(WriteNamedFile("/proc/self/fd/" + std::to_string(pipe_fds[1]), "piped", 5, &error))
        << error;
    char got[8] = {};
    EXPECT_EQ(read(pipe_fds[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A full device the user names is written into (never replaced by a file) and its failure is
// the system's.
TEST_F(OutputFileTest, AFullDeviceSaysSo) {
    std::string error;
    EXPECT_FALSE(WriteNamedFile("/dev/full", "x", 1, &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(OutputFileTest, AFolderTakesOneLockAtATime) {
    OutputFolder first, second;
    // The folder rec does not exist yet, so Open has to create it.
    ASSERT_TRUE(first.Open(dir_ + "/rec"));
    ASSERT_TRUE(first.Lock()) << first.Error();
    ASSERT_TRUE(second.Open(dir_ + "/rec"));
    // Both objects may have the folder open; only the lock is exclusive, and it holds even between
    // two objects in one process.
    EXPECT_FALSE(second.Lock());
    EXPECT_EQ(second.Error(), "cannot write into " + dir_ + "/rec: another run is writing into it");
    first.Close();
    // Close gives the lock up, and the second object can try again without being opened anew.
    EXPECT_TRUE(second.Lock()) << second.Error();
}

TEST_F(OutputFileTest, AFolderThatIsAFileIsNamed) {
    Put(dir_ + "/plain", "x");
    OutputFolder folder;
    EXPECT_FALSE(folder.Open(dir_ + "/plain"));
    // The path exists, but as a regular file, so it cannot serve as the folder.
    EXPECT_EQ(folder.Error(), "cannot create " + dir_ + "/plain: Not a directory");
}

}  // namespace
