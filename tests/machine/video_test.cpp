// The DAC, its 8-bit levels, the default palette and the mode switch.
#include "machine/video.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/trace.h"

namespace {

class Video : public testing::Test {
protected:
    void SetUp() override { ResetMachine(); }
};

TEST(DacLevels, EveryLevelIsTheNearest8BitOne) {
    // Adding 31, just under half of 63, before the division rounds to the nearest level: 32 gives
    // 8191 / 63 = 130, where cutting off 129.5 would give 129.
    for (int v = 0; v < 64; ++v) EXPECT_EQ(DacLevelTo8Bit[v], (v * 255 + 31) / 63) << v;
    EXPECT_EQ(DacLevelTo8Bit[0], 0);
    EXPECT_EQ(DacLevelTo8Bit[1], 4);
    EXPECT_EQ(DacLevelTo8Bit[32], 130);
    EXPECT_EQ(DacLevelTo8Bit[63], 255);
}

// Widens the three bytes of an entry to int, so that a failed comparison prints numbers and not
// characters.
std::vector<int> Entry(int index) {
    return {VgaDefaultPalette[3 * index], VgaDefaultPalette[3 * index + 1],
            VgaDefaultPalette[3 * index + 2]};
}

// From 32 on the palette has nine rings of 24 hues, ending at 32 + 9 * 24 - 1 = 247. Entries 32,
// 104 and 176 start the three brightness groups, and 56, 80 and 224 start paler rings within them.
TEST(DefaultPalette, KnownEntries) {
    using E = std::vector<int>;
    EXPECT_EQ(Entry(0), (E{0, 0, 0}));
    EXPECT_EQ(Entry(1), (E{0, 0, 42}));
    EXPECT_EQ(Entry(6), (E{42, 21, 0}));  // brown, not dark yellow
    EXPECT_EQ(Entry(7), (E{42, 42, 42}));
    EXPECT_EQ(Entry(8), (E{21, 21, 21}));
    EXPECT_EQ(Entry(15), (E{63, 63, 63}));
    EXPECT_EQ(Entry(16), (E{0, 0, 0}));
    EXPECT_EQ(Entry(31), (E{63, 63, 63}));
    EXPECT_EQ(Entry(32), (E{0, 0, 63}));
    EXPECT_EQ(Entry(40), (E{63, 0, 0}));
    EXPECT_EQ(Entry(44), (E{63, 63, 0}));
    EXPECT_EQ(Entry(48), (E{0, 63, 0}));
    EXPECT_EQ(Entry(52), (E{0, 63, 63}));
    EXPECT_EQ(Entry(56), (E{31, 31, 63}));
    EXPECT_EQ(Entry(80), (E{45, 45, 63}));
    EXPECT_EQ(Entry(104), (E{0, 0, 28}));
    EXPECT_EQ(Entry(176), (E{0, 0, 16}));
    EXPECT_EQ(Entry(224), (E{11, 11, 16}));
    EXPECT_EQ(Entry(247), (E{11, 12, 16}));
    for (int i = 248; i < 256; ++i) EXPECT_EQ(Entry(i), (E{0, 0, 0})) << i;
}

TEST(DefaultPalette, GreysRiseFromBlackToWhite) {
    for (int i = 16; i < 32; ++i) {
        EXPECT_EQ(Entry(i)[0], Entry(i)[1]);
        EXPECT_EQ(Entry(i)[1], Entry(i)[2]);
        // Entry 15 is white, so the first grey has no darker neighbour to be compared with.
        if (i > 16) {
            EXPECT_GT(Entry(i)[0], Entry(i - 1)[0]) << i;
        }
    }
}

TEST_F(Video, Mode13hClearsTheScreenAndLoadsTheDefaultPalette) {
    uint8_t* screen = SegmentBytes(ScreenSegment);
    screen[0] = 5;
    // The last byte of the segment lies beyond the 64000 visible pixels, so the clearing must
    // cover the whole 64 KB.
    screen[65535] = 5;
    SetVideoMode(0x13);
    EXPECT_EQ(screen[0], 0);
    EXPECT_EQ(screen[65535], 0);
    EXPECT_EQ(std::vector<uint8_t>(DacRegisters(), DacRegisters() + 768),
              std::vector<uint8_t>(VgaDefaultPalette, VgaDefaultPalette + 768));
}

std::vector<int> Loads;

TEST_F(Video, DataWritesStepThroughTheRegisters) {
    Loads.clear();
    SetPlatformObserver([](const char* service, int argument) {
        if (std::string(service) == "DacLoad") Loads.push_back(argument);
    });
    DacWriteIndex(255);
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) DacWriteData(v);
    const uint8_t* dac = DacRegisters();
    EXPECT_EQ((std::vector<int>{dac[765], dac[766], dac[767]}), (std::vector<int>{1, 2, 3}));
    // The index wraps from 255 to 0.
    EXPECT_EQ((std::vector<int>{dac[0], dac[1], dac[2]}), (std::vector<int>{4, 5, 6}));
    // One load is reported for each completed triple, under the index it was written to, and not
    // one for each byte.
    EXPECT_EQ(Loads, (std::vector<int>{255, 0}));
}

TEST_F(Video, IndexWriteRestartsAtRed) {
    DacWriteIndex(10);
    DacWriteData(9);
    DacWriteIndex(20);
    DacWriteData(7);
    // Entry 10 starts at byte 30 and keeps its red although green and blue never came. If the
    // colour position survived the new index, the 7 would land in byte 61 and not in byte 60.
    EXPECT_EQ(DacRegisters()[30], 9);
    EXPECT_EQ(DacRegisters()[60], 7);
    EXPECT_EQ(DacRegisters()[61], 0);
}

// The upper bits are dropped, not clamped: 64 becomes 0, while 127 and 63 both become 63.
TEST_F(Video, DacKeepsSixBits) {
    DacWriteIndex(0);
    DacWriteData(64);
    DacWriteData(127);
    DacWriteData(63);
    EXPECT_EQ(DacRegisters()[0], 0);
    EXPECT_EQ(DacRegisters()[1], 63);
    EXPECT_EQ(DacRegisters()[2], 63);
}

}  // namespace
