// DOS file functions on host files: contents, end of file and the DOS error codes.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/host.h"
#include "support/run_program.h"

namespace {

// Tests here change the handle limit and leave files open, so the platform is reset both before
// and after each one.
class DosFiles : public testing::Test {
protected:
    void SetUp() override {
        ResetPlatform();
        dir_ = MakeTempDir("k5-files");
        std::ofstream(dir_ + "/data.zr7", std::ios::binary) << "ABCDE";
        std::filesystem::create_directory(dir_ + "/sub");
    }
    void TearDown() override {
        ResetPlatform();
        std::filesystem::remove_all(dir_);
    }
    // Returns only the DOS code. The handle of a successful open is dropped without closing, so
    // each success uses up a place, which the handle limit tests rely on. `name` starts with a
    // slash, as it is appended to the directory.
    int Open(const std::string& name) {
        DosHandle handle = 0;
        return DosOpenRead((dir_ + name).c_str(), handle);
    }
    std::string dir_;
};

TEST_F(DosFiles, ReadsTheBytesThenNothingAtTheEnd) {
    DosHandle handle = 0;
    ASSERT_EQ(DosOpenRead((dir_ + "/data.zr7").c_str(), handle), 0);
    uint8_t buffer[128] = {};
    uint16_t got = 0;
    ASSERT_EQ(DosRead(handle, buffer, 128, got), 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "ABCDE");
    // The end of the file is no error: the code stays 0 and only the count of 0 tells it.
    ASSERT_EQ(DosRead(handle, buffer, 128, got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DosClose(handle), 0);
}

// Code 2 means only the last name is missing, 3 that the way to it fails, and 5 that the name is a
// directory.
TEST_F(DosFiles, OpenFailuresGiveDosCodes) {
    EXPECT_EQ(Open("/missing.zr7"), 2);
    EXPECT_EQ(Open("/nodir/missing.zr7"), 3);
    EXPECT_EQ(Open("/data.zr7/inside"), 3);  // a file on the way is no directory
    EXPECT_EQ(Open("/sub"), 5);
}

TEST_F(DosFiles, NamesAreRelativeToTheCurrentDirectory) {
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    DosHandle handle = 0;
    int found = DosOpenRead("data.zr7", handle);
    int missing = DosOpenRead("other.zr7", handle);
    // The current directory belongs to the whole process and TearDown deletes this one, so it is
    // restored before the codes are checked.
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(missing, 2);
}

TEST_F(DosFiles, UnreadableFileIsAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    // Removing the file later needs rights on its directory, not on the file, so TearDown still
    // works.
    chmod((dir_ + "/data.zr7").c_str(), 0);
    EXPECT_EQ(Open("/data.zr7"), 5);
}

TEST_F(DosFiles, NoHandleLeftIsError4) {
    SetDosHandleLimit(2);
    EXPECT_EQ(Open("/data.zr7"), 0);
    EXPECT_EQ(Open("/data.zr7"), 0);
    EXPECT_EQ(Open("/data.zr7"), 4);
}

TEST_F(DosFiles, ClosedHandleFreesItsPlace) {
    SetDosHandleLimit(1);
    DosHandle handle = 0;
    ASSERT_EQ(DosOpenRead((dir_ + "/data.zr7").c_str(), handle), 0);
    // The failed open must not take a place itself, or the open after the close would fail too.
    EXPECT_EQ(Open("/data.zr7"), 4);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(Open("/data.zr7"), 0);
}

TEST_F(DosFiles, InvalidHandleIsError6) {
    uint8_t buffer[4];
    // Starts at 7 so that the check below shows a failed read setting the count to 0.
    uint16_t got = 7;
    EXPECT_EQ(DosRead(99, buffer, 4, got), 6);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DosClose(99), 6);
    DosHandle handle = 0;
    ASSERT_EQ(DosOpenRead((dir_ + "/data.zr7").c_str(), handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    // The number was valid until the first close, so a second close must fail like one never
    // opened.
    EXPECT_EQ(DosClose(handle), 6);
}

TEST_F(DosFiles, ErrorTextNamesTheCause) {
    EXPECT_EQ(Open("/missing.zr7"), 2);
    EXPECT_EQ(DosErrorText(2), "file not found");
    EXPECT_EQ(LastHostError(), "No such file or directory");
}

}  // namespace
