// The virtual clock: exact refresh boundaries, delays and the pacing of frame loops.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/machine_config.h"
#include "machine/keys.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/video.h"

namespace {

class VirtualClock : public testing::Test {
protected:
    void SetUp() override { ResetMachine(); }
};

// Refresh n of the 70.086 Hz display begins at this audio sample.
uint64_t RefreshSample(uint64_t n) {
    return n * 44100 * (800 * 449) / 25175000;
}

TEST_F(VirtualClock, RefreshNBeginsAtItsSample) {
    for (uint64_t n : {1, 2, 3, 70, 1000}) {
        ResetMachine();
        for (uint64_t i = 0; i < n; ++i) WaitVerticalRetrace();
        EXPECT_EQ(VirtualClockSample(), RefreshSample(n)) << n;
    }
}

TEST_F(VirtualClock, NoDriftAfterAMillionRefreshes) {
    for (int i = 0; i < 1000000; ++i) WaitVerticalRetrace();
    EXPECT_EQ(VirtualClockSample(), RefreshSample(1000000));
}

TEST_F(VirtualClock, DelayMovesExactlyItsMilliseconds) {
    DelayMs(25);
    EXPECT_EQ(VirtualClockSample(), 1102u);  // 1102.5 samples
    DelayMs(25);
    EXPECT_EQ(VirtualClockSample(), 2205u);
    DelayMs(0);
    EXPECT_EQ(VirtualClockSample(), 2205u);
    for (int i = 0; i < 1000; ++i) DelayMs(1);
    EXPECT_EQ(VirtualClockSample(), 2205u + 44100u);
}

TEST_F(VirtualClock, RetraceWaitLandsOnTheNextBoundary) {
    DelayMs(5);
    WaitVerticalRetrace();
    EXPECT_EQ(VirtualClockSample(), RefreshSample(1));
    // Standing on a boundary, the next wait takes a whole refresh.
    WaitVerticalRetrace();
    EXPECT_EQ(VirtualClockSample(), RefreshSample(2));
    DelayMs(20);  // past boundary 3
    WaitVerticalRetrace();
    EXPECT_EQ(VirtualClockSample(), RefreshSample(4));
}

TEST_F(VirtualClock, PaceFrameHoldsEachPassToOneRefresh) {
    PaceFrame();
    EXPECT_EQ(VirtualClockSample(), 0u);  // the first pass starts at once
    WaitVerticalRetrace();
    PaceFrame();  // a refresh has passed since the last pace: no wait
    EXPECT_EQ(VirtualClockSample(), RefreshSample(1));
    PaceFrame();  // none has: wait for the next
    EXPECT_EQ(VirtualClockSample(), RefreshSample(2));
    PaceFrame();
    EXPECT_EQ(VirtualClockSample(), RefreshSample(3));
    DelayMs(40);  // a slow pass of almost three refreshes goes on at once
    PaceFrame();
    EXPECT_EQ(VirtualClockSample(), RefreshSample(3) + 1764);
}

std::vector<uint64_t> HookSamples;

TEST_F(VirtualClock, HookSeesEveryMove) {
    HookSamples.clear();
    SetClockAdvanceHook([](uint64_t sample) { HookSamples.push_back(sample); });
    DelayMs(10);
    WaitVerticalRetrace();
    PaceFrame();
    PaceFrame();
    EXPECT_EQ(HookSamples, (std::vector<uint64_t>{441, RefreshSample(1), RefreshSample(2)}));
}

TEST_F(VirtualClock, SixtyHertzIsAWholeNumberOfSamples) {
    MachineConfig config;
    config.refresh = RefreshRate{60, 1};
    ResetMachine(config);
    WaitVerticalRetrace();
    EXPECT_EQ(VirtualClockSample(), 735u);
    for (int i = 0; i < 59; ++i) WaitVerticalRetrace();
    EXPECT_EQ(VirtualClockSample(), 44100u);
}

std::vector<int> Keys;

TEST_F(VirtualClock, EscapeAtPressesEscapeOnceTheTimeHasPassed) {
    MachineConfig config;
    config.escapeAtSeconds = 0.1;
    ResetMachine(config);
    Keys.clear();
    SetKeyVector([](uint8_t code) { Keys.push_back(code); });
    DelayMs(99);
    EXPECT_TRUE(Keys.empty());
    DelayMs(2);
    EXPECT_EQ(Keys, (std::vector<int>{0x01, 0x81}));
    DelayMs(200);
    EXPECT_EQ(Keys.size(), 2u);
}

// The longest fractions --refresh accepts, and the largest tick rate of all (a numerator of 10^7
// or just below it, prime to 44100 x 1000): after a week of virtual time the clock still counts
// every sample and every refresh exactly.
TEST(RefreshOption, AWeekOfTheFinestClockIsExact) {
    for (const char* text : {"9999991/10000", "999.999999", "999999999999/1000000000",
                             "999999937/1000000", "70.123457", "1.000001"}) {
        RefreshRate rate;
        std::string error;
        ASSERT_TRUE(ParseRefreshRate(text, rate, &error)) << text << ": " << error;
        EXPECT_LE(rate.numerator, 10000000u) << text;
        MachineConfig config;
        config.refresh = rate;
        ResetMachine(config);
        constexpr int64_t Week = 7 * 24 * 3600;
        for (int64_t minute = 0; minute < Week / 60; ++minute) DelayMs(60000);
        EXPECT_EQ(VirtualClockSample(), static_cast<uint64_t>(Week) * 44100) << text;
        // The next refresh starts at floor((n + 1) / rate x 44100), n the refreshes begun.
        using Wide = unsigned __int128;
        Wide begun = Wide{Week} * rate.numerator / rate.denominator;
        Wide next_sample = (begun + 1) * rate.denominator * 44100 / rate.numerator;
        WaitVerticalRetrace();
        EXPECT_EQ(VirtualClockSample(), static_cast<uint64_t>(next_sample)) << text;
    }
}

// Exact fractions, except that one whose numerator would pass 10^7 (a finer clock) is taken as
// the nearest that does not pass it (found by trying every denominator).
TEST(RefreshOption, DecimalsAndFractionsAsTheClockKeepsThem) {
    struct Case {
        const char* text;
        uint64_t numerator;
        uint64_t denominator;
    };
    const Case good[] = {
        {"60", 60, 1},
        {"70.086", 35043, 500},
        {"59.94", 2997, 50},
        {"25175000/359200", 125875, 1796},
        {"1000", 1000, 1},
        {"9999991/10000", 9999991, 10000},  // as long as it may be
        {"70.123457", 4124241, 58814},      // 5e-13 away
        {"999.999999", 1000, 1},            // 1e-9 away
        {"19999999/20000", 1000, 1},        // 5e-8 away, the farthest of all
        {"999999937/1000000", 9999999, 10000},
    };
    for (const Case& c : good) {
        RefreshRate rate;
        std::string error;
        ASSERT_TRUE(ParseRefreshRate(c.text, rate, &error)) << c.text << ": " << error;
        EXPECT_EQ(rate.numerator, c.numerator) << c.text;
        EXPECT_EQ(rate.denominator, c.denominator) << c.text;
    }
    for (const char* bad :
         {"", "0", "0.5", "1001", "-60", "60.", "6e1", "abc", "60/0", "70.0860001", "60 "}) {
        RefreshRate rate;
        std::string error;
        EXPECT_FALSE(ParseRefreshRate(bad, rate, &error)) << bad;
    }
}

}  // namespace
