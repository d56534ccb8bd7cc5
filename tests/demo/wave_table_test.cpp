/*
 * Pins down the 256-entry table that BuildWaveTable fills for a phase byte. Sampled entries are
 * compared at four phases, and the range 0..255 is checked at every phase. The shape is then
 * checked at two: a flat top at 192, a rise without a fall at 0.
 */
#include <gtest/gtest.h>

#include "scenes/palette_wave.h"

namespace {

struct WaveCheck {
    uint8_t phase;
    int16_t w1, w10, w50, w100, w150, w200, w255;
};

TEST(WaveTable, CheckValues) {
    const WaveCheck checks[] = {
        {0, 1, 10, 49, 96, 140, 178, 213},
        {128, 1, 10, 49, 96, 140, 178, 213},
        {64, 1, 7, 33, 65, 97, 126, 157},
        {192, 2, 19, 95, 176, 232, 255, 237},
    };
    for (const WaveCheck& c : checks) {
        int16_t w[256];
        BuildWaveTable(c.phase, w);
        SCOPED_TRACE(testing::Message() << "phase " << int(c.phase));
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], c.w1);
        EXPECT_EQ(w[10], c.w10);
        EXPECT_EQ(w[50], c.w50);
        EXPECT_EQ(w[100], c.w100);
        EXPECT_EQ(w[150], c.w150);
        EXPECT_EQ(w[200], c.w200);
        EXPECT_EQ(w[255], c.w255);
    }
}

TEST(WaveTable, EveryPhaseStaysInsideThePalette) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int phase = 0; phase < 256; ++phase) {
        int16_t w[256];
        BuildWaveTable(static_cast<uint8_t>(phase), w);
        for (int i = 0; i < 256; ++i) {
            ASSERT_GE(w[i], 0) << phase << " " << i;
            ASSERT_LE(w[i], 255) << phase << " " << i;
        }
    }
}

TEST(WaveTable, ArcPassesItsTopOnlyAtPhase192) {
    int16_t w[256];
    BuildWaveTable(192, w);
    // The top is 17 entries wide, with lower neighbours on both sides.
    for (int i = 198; i <= 214; ++i) EXPECT_EQ(w[i], 255) << i;
    EXPECT_LT(w[197], 255);
    EXPECT_LT(w[215], 255);
    BuildWaveTable(0, w);
    for (int i = 1; i < 256; ++i) EXPECT_GE(w[i], w[i - 1]) << i;
}

}  // namespace
