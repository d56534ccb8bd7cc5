// DOS file functions on host files: contents, end of file and the DOS error codes.
#include "machine/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine_config.h"
#include "support/run_child.h"

namespace {

// Each test gets a directory of its own, holding a file of five bytes and an empty subdirectory.
// The tests count on ResetMachine to drop open handles and lift a handle limit, since several of
// them end with both in place.
class DosFiles : public testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        dir_ = MakeTempDir("k5-files");
        std::ofstream(dir_ + "/data.zr7", std::ios::binary) << "ABCDE";
        std::filesystem::create_directory(dir_ + "/sub");
    }
    void TearDown() override {
        ResetMachine();
        std::filesystem::remove_all(dir_);
    }
    // Gives back only the DOS code and forgets the handle, so a successful call leaves the file
    // open and its place taken; the handle limit tests build on that. The name must begin with a
    // slash, as it is joined straight to the directory.
    int Open(const std::string& name) {
        DosHandle handle = 0;
        return DosOpenRead((dir_ + name).c_str(), handle);
    }
    std::string dir_;
};

// Asking for 128 bytes of a five-byte file succeeds with a count of 5. The end of the file is no
// error either: the next read returns code 0 with a count of 0.
TEST_F(DosFiles, ReadsTheBytesThenNothingAtTheEnd) {
    DosHandle handle = 0;
    ASSERT_EQ(DosOpenRead((dir_ + "/data.zr7").c_str(), handle), 0);
    uint8_t buffer[128] = {};
    uint16_t got = 0;
    ASSERT_EQ(DosRead(handle, buffer, 128, got), 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "ABCDE");
    ASSERT_EQ(DosRead(handle, buffer, 128, got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DosClose(handle), 0);
}

// Code 2 means that only the last name is missing, 3 that the path leading to it fails, and 5 that
// the name exists but is a directory.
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
    // Both results are kept and checked only after the return to the old directory. The working
    // directory belongs to the whole process, and TearDown removes this one.
    int found = DosOpenRead("data.zr7", handle);
    int missing = DosOpenRead("other.zr7", handle);
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(missing, 2);
}

TEST_F(DosFiles, UnreadableFileIsAccessDenied) {
    // Permission bits don't stop root, so the open would succeed there and the expected code 5
    // would never come.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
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
    EXPECT_EQ(Open("/data.zr7"), 4);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(Open("/data.zr7"), 0);
}

TEST_F(DosFiles, InvalidHandleIsError6) {
    uint8_t buffer[4];
    // Starts at a value other than 0, so that the check below proves the failed read itself sets
    // the count to 0.
    uint16_t got = 7;
    EXPECT_EQ(DosRead(99, buffer, 4, got), 6);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(DosClose(99), 6);
    DosHandle handle = 0;
    ASSERT_EQ(DosOpenRead((dir_ + "/data.zr7").c_str(), handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    EXPECT_EQ(DosClose(handle), 6);
}

TEST_F(DosFiles, ErrorTextNamesTheCause) {
    // The failing open has to come first, because LastHostError reports on the latest failure,
    // while DosErrorText depends only on the code passed in.
    EXPECT_EQ(Open("/missing.zr7"), 2);
    EXPECT_EQ(DosErrorText(2), "file not found");
    EXPECT_EQ(LastHostError(), "No such file or directory");
}


// Names from a DOS disk have no case: whatever the case on disk, the file is found; the exact
// name wins over another case; two names that differ only in case are an error naming both.
struct CaseCase {
    // Becomes part of the test's name through the generator at the end of the suite, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    std::vector<std::string> onDisk;  // each file holds its own name
    const char* asked;
    int code;
    const char* read;  // the file opened, or the error text
};

class DosNameCase : public testing::TestWithParam<CaseCase> {};

TEST_P(DosNameCase, FindsTheFileWhateverItsCase) {
    const CaseCase& c = GetParam();
    ResetMachine();
    std::string dir = MakeTempDir("k5-case");
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the open below.
    for (const std::string& file : c.onDisk) std::ofstream(dir + "/" + file) << file;
    DosHandle handle = 0;
    int code = DosOpenRead((dir + "/" + c.asked).c_str(), handle);
    EXPECT_EQ(code, c.code) << LastHostError();
    if (code == 0) {
        uint8_t buffer[64] = {};
        uint16_t got = 0;
        ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, got), 0);
        // What was read tells which file was opened: with both GAGGU.ZR7 and gaggu.zr7 on disk,
        // asking for gaggu.zr7 must read back "gaggu.zr7".
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), c.read);
        DosClose(handle);
    } else {
        EXPECT_EQ(LastHostError(), c.read);
    }
    ResetMachine();
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DosNameCase,
    testing::Values(
        CaseCase{"UpperOnDisk", {"GAGGU.ZR7"}, "gaggu.zr7", 0, "GAGGU.ZR7"},
        CaseCase{"MixedOnDisk", {"Gaggu.zr7"}, "gaggu.zr7", 0, "Gaggu.zr7"},
        CaseCase{"UpperAsked", {"gaggu.zr7"}, "GAGGU.ZR7", 0, "gaggu.zr7"},
        CaseCase{"ExactWins", {"GAGGU.ZR7", "gaggu.zr7"}, "gaggu.zr7", 0, "gaggu.zr7"},
        CaseCase{"TwoOthers",
                 {"GAGGU.ZR7", "Gaggu.zr7"},
                 "gaggu.zr7",
                 5,
                 "two files differ only in case: GAGGU.ZR7 and Gaggu.zr7"},
        CaseCase{"NoneAtAll", {"other.zr7"}, "gaggu.zr7", 2, "No such file or directory"}),
    [](const testing::TestParamInfo<CaseCase>& info) { return std::string(info.param.name); });

}  // namespace
