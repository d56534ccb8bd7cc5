// The kit's failure exit: text mode, the kit closed, "MIDAS Error: " and a non-zero exit code.
#include <cstring>
#include <string>
#include <vector>

#include "machine/trace.h"
#include "music_fixture.h"

namespace {

// -1 stands for no mode set yet, so a start that fails without touching the screen cannot pass as
// text mode.
int LastVideoMode = -1;
void WatchVideoMode(const char* service, int argument) {
    if (std::strcmp(service, "SetVideoMode") == 0) LastVideoMode = argument;
}

struct BadFile {
    const char* name;
    bool exists;
    std::vector<uint8_t> bytes;
    const char* report;
};

// Cuts a valid module, so the missing tail is what makes it invalid. The count must stay below the
// module's length, as resize would otherwise append zeros. 60h keeps just the 96-byte S3M header;
// 90h ends 48 bytes into what follows it.
std::vector<uint8_t> Truncated(size_t bytes) {
    std::vector<uint8_t> module = s3m::WriteModule(TestSong(4, {0, 1}, 2));
    module.resize(bytes);
    return module;
}

std::vector<uint8_t> Garbage(bool withMagic) {
    std::vector<uint8_t> bytes(4096);
    uint32_t x = 12345;
    // The top byte of each step is taken because the low bits of such a generator repeat after
    // short periods. The fixed start value gives the same garbage on each run.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    // SCRM at 2Ch is the S3M signature, so this variant gets past a check of the signature and
    // must fail on the fields around it.
    if (withMagic) std::memcpy(bytes.data() + 0x2C, "SCRM", 4);
    return bytes;
}

class KitFailure : public OfflineMusic, public ::testing::WithParamInterface<BadFile> {};

TEST_P(KitFailure, EndsWithTheKitsMessageInTextMode) {
    const BadFile& c = GetParam();
    std::string path =
        c.exists ? WriteTempFile(c.bytes, "gaggu.zr7") : MakeMusicTempDir() + "/gaggu.zr7";
    SetPlatformObserver(WatchVideoMode);
    LastVideoMode = -1;
    try {
        StartMusic(PathString(path));
        FAIL() << "StartMusic returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 1);
        // A file that cannot be opened is named on a line of its own.
        std::string detail =
            c.exists ? "" : "kelvas5: cannot open " + path + ": No such file or directory\n";
        EXPECT_EQ(e.report, std::string(c.report) + "\n" + detail);
    }
    SetPlatformObserver(nullptr);
    // Mode 3 is the 80 x 25 colour text mode.
    EXPECT_EQ(LastVideoMode, 3);
    EXPECT_EQ(KitActivePlayer, nullptr);
    StopMusic();  // as the Escape exit would: nothing is left to stop
}

INSTANTIATE_TEST_SUITE_P(
    Files, KitFailure,
    ::testing::Values(
        BadFile{"Missing", false, {}, "MIDAS Error: File does not exist"},
        BadFile{"Empty", true, {}, "MIDAS Error: Invalid module file"},
        BadFile{"HeaderOnly", true, Truncated(0x60), "MIDAS Error: Invalid module file"},
        BadFile{"CutInHeaders", true, Truncated(0x90), "MIDAS Error: Invalid module file"},
        BadFile{"Garbage", true, Garbage(false), "MIDAS Error: Invalid module file"},
        BadFile{"GarbageWithMagic", true, Garbage(true), "MIDAS Error: Invalid module file"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_F(OfflineMusic, KitCloseIsHarmlessWhenRepeated) {
    Start(TestSong(2, {0}, 1));
    KitClose();
    // The fixture's TearDown stops and closes once more, so the other tests that close or fail
    // early depend on this as well.
    KitClose();
    EXPECT_EQ(KitActivePlayer, nullptr);
    StopMusic();
}

}  // namespace
