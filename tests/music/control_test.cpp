// The system's music control: names, start and stop, the wait for a position.
#include <cstring>
#include <string>

#include "machine/trace.h"
#include "music_fixture.h"

namespace {

int PaceCalls = 0;
int PaceLimit = 0;  // 0: no limit
// Counts the PaceFrame calls the platform reports. The exception is the way out of a wait that
// would otherwise go on for good.
void CountPaces(const char* service, int) {
    if (std::strcmp(service, "PaceFrame") != 0) return;
    ++PaceCalls;
    if (PaceLimit != 0 && PaceCalls >= PaceLimit) throw ProcessExit{99, "pace limit"};
}

TEST(ToAsciiz, EmptyStringWritesOneZeroByte) {
    char dest[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ToAsciiz(dest, PStr("")), dest);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(dest[1], 'x');
}

TEST(ToAsciiz, LongestStringFillsAll256Bytes) {
    std::string name(255, 'a');
    name[254] = '\x94';  // code page 437 bytes pass as they are
    // The extra byte is a guard: 255 characters and the zero fill 256, and the x behind them must
    // survive.
    char dest[257];
    std::memset(dest, 'x', sizeof(dest));
    ToAsciiz(dest, PStr(name));
    EXPECT_EQ(std::string(dest, 255), name);
    EXPECT_EQ(dest[255], 0);
    EXPECT_EQ(dest[256], 'x');
}

class Control : public OfflineMusic {
protected:
    void SetUp() override {
        OfflineMusic::SetUp();
        PaceCalls = 0;
        PaceLimit = 0;
        // Installed last, so pacing during the set-up is not counted.
        SetPlatformObserver(CountPaces);
    }
    void TearDown() override {
        // Removed before the base class stops the music, so CountPaces cannot throw during the
        // teardown.
        SetPlatformObserver(nullptr);
        OfflineMusic::TearDown();
    }
};

TEST_F(Control, StartMusicKeepsTheNameAndPlaysFromPositionZero) {
    s3m::Module song = TestSong(2, {0, 1}, 2);
    // The file holds an S3M module under another extension, and S3mPlayer must be picked all the
    // same.
    std::string path = WriteTempFile(s3m::WriteModule(song), "gaggu.zr7");
    StartMusic(PathString(path));
    EXPECT_STREQ(MusicFileName, path.c_str());
    EXPECT_EQ(KitActivePlayer, &S3mPlayer);
    PollMusic();
    EXPECT_EQ(MusicPlayer, &S3mPlayer);
    EXPECT_EQ(MusicInfo->Position, 0);
    EXPECT_EQ(MusicInfo->Row, 0);
}

TEST_F(Control, StopMusicTwiceOrWithoutModuleDoesNothing) {
    StopMusic();  // nothing loaded yet
    s3m::Module song = TestSong(2, {0}, 1);
    Start(song);
    // Kept to show that StopMusic releases the module but leaves MusicModule pointing at it. The
    // second StopMusic therefore meets a handle that is not null and must still do nothing.
    KitModule* handle = MusicModule;
    StopMusic();
    EXPECT_EQ(KitActivePlayer, nullptr);
    EXPECT_FALSE(KitModuleLoaded(handle));
    EXPECT_EQ(MusicModule, handle);  // the released handle stays
    StopMusic();
    EXPECT_EQ(KitActivePlayer, nullptr);
}

TEST_F(Control, WaitForPositionAlreadyThereReturnsAfterOneQuery) {
    Start(TestSong(2, {0, 1}, 2));
    WaitForPosition(0);
    EXPECT_EQ(PaceCalls, 1);
    EXPECT_EQ(MusicInfo->Position, 0);
}

TEST_F(Control, WaitForPositionWaitsForTheNextPassWhenPast) {
    s3m::Module song = TestSong(2, {0, 1, 2}, 3);
    song.initialSpeed = 1;
    Start(song);
    WaitForPosition(2);
    EXPECT_EQ(MusicInfo->LoopCount, 0);
    // Position 1 is already behind, so the wait runs through the end of the list and the restart,
    // which raises LoopCount to 1.
    WaitForPosition(1);
    EXPECT_EQ(MusicInfo->Position, 1);
    EXPECT_EQ(MusicInfo->LoopCount, 1);
}

TEST_F(Control, WaitForPositionNeverMatchesANegativePosition) {
    s3m::Module song = TestSong(2, {0}, 1);
    song.initialSpeed = 1;
    Start(song);
    // Three passes through the song (64 rows of 882 samples each) without a match.
    PaceLimit = 3 * 64 * 882 / 629;
    try {
        WaitForPosition(-1);
        FAIL() << "WaitForPosition(-1) returned";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 99);
    }
    EXPECT_GE(MusicInfo->LoopCount, 2);
}

}  // namespace
