// Scan codes on their road to the keyboard vector at the service points.
#include "machine/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine_config.h"
#include "machine/video.h"

namespace {

// The key vector is set to plain functions that carry no object, so the received codes live in a
// static member, which SetUp must empty between tests.
class KeyQueue : public testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        Received.clear();
    }
    static void Record(uint8_t code) { Received.push_back(code); }
    static std::vector<int> Received;
};
std::vector<int> KeyQueue::Received;

TEST_F(KeyQueue, KeysReachTheVectorInOrderAtTheServicePoint) {
    SetKeyVector(Record);
    QueueScanCode(0xE0);
    QueueScanCode(0x1D);
    QueueScanCode(0x9E);
    EXPECT_TRUE(Received.empty());
    ServicePoint();
    EXPECT_EQ(Received, (std::vector<int>{0xE0, 0x1D, 0x9E}));
    ServicePoint();
    EXPECT_EQ(Received.size(), 3u);
}

TEST_F(KeyQueue, BiosVectorAbsorbsKeys) {
    KeyVector bios = GetKeyVector();
    // This key is used up at the first service point, while the BIOS routine is installed; it
    // isn't held back for Record, which therefore receives nothing.
    QueueScanCode(0x1E);
    ServicePoint();
    SetKeyVector(Record);
    ServicePoint();
    EXPECT_TRUE(Received.empty());
    SetKeyVector(bios);
    EXPECT_EQ(GetKeyVector(), bios);
}

TEST_F(KeyQueue, ExitRequestIsAPressAndReleaseOfEscape) {
    SetKeyVector(Record);
    QueueExitRequest();
    ServicePoint();
    // A release is the press code with the top bit set: 0x01 + 0x80 = 0x81.
    EXPECT_EQ(Received, (std::vector<int>{0x01, 0x81}));
}

// Unlike an ordinary key, an exit request outlasts a service point met under the BIOS routine.
TEST_F(KeyQueue, ExitRequestWaitsForTheDemosOwnRoutine) {
    QueueExitRequest();
    ServicePoint();  // still the BIOS's routine
    SetKeyVector(Record);
    ServicePoint();
    EXPECT_EQ(Received, (std::vector<int>{0x01, 0x81}));
}

// Code 1 queues 2, and the inner service point returns without delivering it, so -1 is recorded
// next. The outer one leaves 2 queued as well; only the following call hands it over.
TEST_F(KeyQueue, RoutineIsNeverEnteredFromInsideItself) {
    SetKeyVector([](uint8_t code) {
        Received.push_back(code);
        if (code == 1) {
            QueueScanCode(2);
            ServicePoint();  // the exit path meets a service point
            Received.push_back(-1);
        }
    });
    QueueScanCode(1);
    ServicePoint();
    EXPECT_EQ(Received, (std::vector<int>{1, -1}));
    ServicePoint();
    EXPECT_EQ(Received, (std::vector<int>{1, -1, 2}));
}

}  // namespace
