/*
 * Checks the palette fades and the DAC uploads by watching the platform while they run. The
 * observer Watch copies all 768 DAC bytes at each DelayMs, so a test sees what stood on screen
 * during that wait, and it counts DacLoad calls. Its results go to file-level variables that the
 * tests read once the fade has returned. SetUp empties those variables and zeroes both palettes,
 * so each test starts from black and sets only the components it needs.
 */
#include "render/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/trace.h"
#include "machine/video.h"
#include "render_fixture.h"

namespace {

using Dac = std::array<uint8_t, 768>;

// What the DAC showed at each delay of a fade, and the delays asked for.
std::vector<Dac> ShownAtDelay;
std::vector<int> Delays;
int DacLoads = 0;

// Compares the service names as text, because comparing two char pointers would only compare their
// addresses.
void Watch(const char* service, int argument) {
    if (std::string(service) == "DelayMs") {
        Dac dac;
        std::memcpy(dac.data(), DacRegisters(), dac.size());
        ShownAtDelay.push_back(dac);
        Delays.push_back(argument);
    } else if (std::string(service) == "DacLoad") {
        ++DacLoads;
    }
}

class PaletteTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        std::memset(WorkPalette, 0, sizeof WorkPalette);
        std::memset(TargetPalette, 0, sizeof TargetPalette);
        ShownAtDelay.clear();
        Delays.clear();
        DacLoads = 0;
        // Installed last, so that nothing done by the platform reset is counted.
        SetPlatformObserver(Watch);
    }
    // Without this, Watch would go on collecting during later tests in the same program.
    void TearDown() override { SetPlatformObserver(nullptr); }

    static bool All(const Dac& dac, uint8_t value) {
        return std::all_of(dac.begin(), dac.end(), [value](uint8_t v) { return v == value; });
    }
};

TEST_F(PaletteTest, FadeInShowsEveryStepFromOneUpTo63) {
    std::memset(TargetPalette, 63, sizeof TargetPalette);
    FadeIn(25);
    // An ASSERT, because the loop below indexes 64 entries and must not run on a shorter list.
    ASSERT_EQ(ShownAtDelay.size(), 64u);
    // The 64th step finds every component at its target already.
    for (int step = 0; step < 64; ++step) {
        // Step 0 shows 1, step 62 shows 63, and step 63 shows 63 again.
        const auto level = static_cast<uint8_t>(std::min(step + 1, 63));
        EXPECT_TRUE(All(ShownAtDelay[step], level)) << "step " << step;
    }
    EXPECT_EQ(Delays, std::vector<int>(64, 25));
    EXPECT_EQ(std::memcmp(WorkPalette, TargetPalette, 768), 0);
}

// Component 5 starts above its target and must stay at 40. Component 6 climbs one per step and
// runs out of steps at 64, short of 70. Component 7 stops at 3.
TEST_F(PaletteTest, FadeInNeverLowersAComponentAndStopsAfter64Steps) {
    WorkPalette[5] = 40;
    TargetPalette[5] = 10;
    TargetPalette[6] = 70;
    TargetPalette[7] = 3;
    FadeIn(0);
    for (const Dac& shown : ShownAtDelay) ASSERT_EQ(shown[5], 40);
    EXPECT_EQ(WorkPalette[5], 40);
    EXPECT_EQ(WorkPalette[6], 64);
    EXPECT_EQ(WorkPalette[7], 3);
    EXPECT_EQ(TargetPalette[5], 10);
}

TEST_F(PaletteTest, FadeOutEndsBlack) {
    // 37 is odd, so the values run through all of 0 to 63. The brightest needs 63 steps to reach
    // black, which the 64 steps cover.
    for (int k = 0; k < 768; ++k) WorkPalette[k] = static_cast<uint8_t>((k * 37) % 64);
    std::memcpy(TargetPalette, WorkPalette, 768);
    FadeOut(5);
    ASSERT_EQ(ShownAtDelay.size(), 64u);
    EXPECT_TRUE(All(ShownAtDelay.back(), 0));
    EXPECT_TRUE(std::all_of(WorkPalette, WorkPalette + 768, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Delays, std::vector<int>(64, 5));
    // Entry 1 was filled with 37, so zero here could only come from the fade.
    EXPECT_NE(TargetPalette[1], 0) << "the fade-out changed TargetPalette";
}

TEST_F(PaletteTest, FadesWithoutDelayStillTake64Steps) {
    std::memset(TargetPalette, 63, sizeof TargetPalette);
    for (void (*fade)(uint16_t) : {FadeIn, FadeOut}) {
        // Cleared per fade, so that the 64 waits and 16384 loads are those of one fade alone.
        Delays.clear();
        DacLoads = 0;
        fade(0);
        EXPECT_EQ(Delays, std::vector<int>(64, 0));
        EXPECT_EQ(DacLoads, 64 * 256);
    }
}

TEST_F(PaletteTest, FadeOutStepLowersOnceAndLoadsAllRegistersWithoutWaiting) {
    WorkPalette[0] = 8;
    WorkPalette[767] = 1;
    FadeOutStep();
    EXPECT_EQ(WorkPalette[0], 7);
    EXPECT_EQ(WorkPalette[767], 0);
    // A component already at 0 must stay there and not wrap to 255.
    EXPECT_EQ(WorkPalette[1], 0);
    EXPECT_EQ(DacLoads, 256);
    EXPECT_TRUE(Delays.empty());
    EXPECT_EQ(DacRegisters()[0], 7);
}

TEST_F(PaletteTest, UploadSetsTheIndexBeforeEveryEntry) {
    for (int k = 0; k < 768; ++k) TargetPalette[k] = static_cast<uint8_t>((k * 11 + 5) % 64);
    // TargetPalette[0] is 5, so an upload that also copied into WorkPalette would replace the 33.
    WorkPalette[0] = 33;
    // Leave the DAC in the middle of an entry at some other index.
    DacWriteIndex(77);
    DacWriteData(1);
    UploadTargetPalette();
    EXPECT_EQ(std::memcmp(DacRegisters(), TargetPalette, 768), 0);
    EXPECT_EQ(WorkPalette[0], 33);
    // The lone data byte written above completes no entry and adds nothing to the count.
    EXPECT_EQ(DacLoads, 256);
}

TEST_F(PaletteTest, SetDacEntryLoadsOneRegister) {
    SetDacEntry(200, 1, 2, 63);
    // Each entry takes three bytes, so entry 200 starts at byte 600.
    EXPECT_EQ(DacRegisters()[600], 1);
    EXPECT_EQ(DacRegisters()[601], 2);
    EXPECT_EQ(DacRegisters()[602], 63);
    EXPECT_EQ(DacLoads, 1);
}

}  // namespace
