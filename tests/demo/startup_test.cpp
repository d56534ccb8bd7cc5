// Start-up, both shut-downs and the keyboard hook, watched through the platform's services.
#include "control/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/keyboard.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/trace.h"
#include "media/anim.h"
#include "music/kit.h"
#include "render/buffers.h"

namespace {

// Filled by Record and cleared in DemoRun's SetUp or by the test itself; each entry is the
// service's name, a space and its argument, as in "SetVideoMode 3".
std::vector<std::string> Calls;

// The services whose order start-up and shut-down fix; fades, frames and polls are left out.
void Record(const char* service, int argument) {
    std::string s = service;
    if (s == "SetVideoMode" || s == "SetKeyVector" || s == "HeapAllocate" || s == "HeapRelease" ||
        s == "WriteConsoleLine") {
        Calls.push_back(s + " " + std::to_string(argument));
    }
}

class DemoRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(K5_BINARY_DIR "/data"), 0);
        Calls.clear();
    }

    // Runs the demo's main flow on the virtual clock until it ends; returns its exit.
    ProcessExit Run(std::optional<double> escapeAtSeconds, int heapBlocks = 9) {
        MachineConfig config;
        config.unattended = true;
        config.escapeAtSeconds = escapeAtSeconds;
        ResetMachine(config);
        ResetAnimSlots();
        ResetKeyboardHook();
        SetHeapBlockLimit(heapBlocks);
        // The observer goes in after the resets, so that Calls holds only what the demo itself
        // asks for.
        SetPlatformObserver(Record);
        // The code stays -1 if DemoMain returns without throwing ProcessExit, so a test that
        // expects 0 or 203 also proves that the demo ended through an exit.
        ProcessExit exit{-1, ""};
        try {
            DemoMain();
        } catch (const ProcessExit& e) {
            exit = e;
        }
        SetPlatformObserver(nullptr);
        return exit;
    }

    // The six block segments, in the order start-up took them.
    static std::vector<std::string> Blocks(const char* service) {
        std::vector<std::string> out;
        for (const std::string& c : Calls) {
            // rfind with position 0 matches only at the start of the entry, so this is a prefix
            // test that keeps the calls in their recorded order.
            if (c.rfind(service, 0) == 0) out.push_back(c);
        }
        return out;
    }
};

TEST_F(DemoRun, NormalEndGivesEverythingBackInOrder) {
    ProcessExit exit = Run(std::nullopt);
    EXPECT_EQ(exit.code, 0);
    EXPECT_TRUE(exit.report.empty());
    std::vector<std::string> allocated = Blocks("HeapAllocate");
    ASSERT_EQ(allocated.size(), 6u);
    std::vector<std::string> expected(allocated.begin(), allocated.end());
    expected.push_back("SetKeyVector 1");
    expected.push_back("SetVideoMode 19");
    // Shut-down: text mode, the keyboard routine back, then the blocks A to F, then the line.
    expected.push_back("SetVideoMode 3");
    expected.push_back("SetKeyVector 0");
    // "HeapAllocate" has 12 characters, so substr(12) keeps the space and the segment:
    // "HeapAllocate 4096" becomes "HeapRelease 4096". The segments are taken from the run itself,
    // so the test fixes their order but not their values.
    for (const std::string& a : allocated) expected.push_back("HeapRelease" + a.substr(12));
    // 35 is the length in characters of the normal closing line; the Escape line below has 50.
    expected.push_back("WriteConsoleLine 35");
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(KitActivePlayer, nullptr);
    EXPECT_EQ(HeapBlocksInUse(), 0);
}

TEST_F(DemoRun, EscapeExitReleasesBeforeItRestoresTheKeyboard) {
    ProcessExit exit = Run(1.0);
    EXPECT_EQ(exit.code, 0);
    std::vector<std::string> allocated = Blocks("HeapAllocate");
    ASSERT_EQ(allocated.size(), 6u);
    std::vector<std::string> expected(allocated.begin(), allocated.end());
    expected.push_back("SetKeyVector 1");
    expected.push_back("SetVideoMode 19");
    expected.push_back("SetVideoMode 3");
    for (const std::string& a : allocated) expected.push_back("HeapRelease" + a.substr(12));
    expected.push_back("WriteConsoleLine 50");
    // The key vector comes back last on this path, while the normal end restores it before the
    // first release.
    expected.push_back("SetKeyVector 0");
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(KitActivePlayer, nullptr);
}

TEST_F(DemoRun, WorkBuffersAreDistinctAndClearBeforeTheFirstScene) {
    ResetMachine({});
    Segment* buffers[6] = {&BufA, &BufB, &BufC, &BufD, &BufE, &BufF};
    for (int i = 0; i < 6; ++i) {
        BufferBlocks[i] = HeapAllocate(BufferRequestSize);
        *buffers[i] = BufferBlocks[i].segment;
        // BufA to BufF keep only the segment, so a block has to begin at offset 0 for them to
        // address its first byte.
        EXPECT_EQ(BufferBlocks[i].offset, 0);
        // Without this mark in the last byte, a clear that stopped short, say after 64000 bytes,
        // could pass on memory that was zero already.
        SegmentBytes(*buffers[i])[65535] = 0xAA;  // a whole 64 KB behind every segment
        ClearBuffer(*buffers[i]);
        for (int j = 0; j < i; ++j) EXPECT_NE(*buffers[i], *buffers[j]);
    }
    // The bytes are read only after all six buffers have been marked and cleared, so a mark that
    // landed in another buffer would show here too.
    for (Segment* b : buffers) {
        const uint8_t* bytes = SegmentBytes(*b);
        for (int k = 0; k < 65536; ++k) ASSERT_EQ(bytes[k], 0);
    }
}

TEST_F(DemoRun, TooLittleMemoryEndsWithError203BeforeAnythingIsHooked) {
    // Five blocks are one fewer than start-up takes, so the sixth request cannot be met.
    ProcessExit exit = Run(std::nullopt, 5);
    EXPECT_EQ(exit.code, 203);
    // Only the beginning is compared; the text after "at " is left open.
    EXPECT_EQ(exit.report.rfind("Runtime error 203 at ", 0), 0u) << exit.report;
    EXPECT_EQ(Blocks("SetKeyVector").size(), 0u);
    EXPECT_EQ(Blocks("SetVideoMode").size(), 0u);
}

// Sets up by hand the state the Escape exit undoes, without running start-up: six blocks to
// release and a saved vector to restore.
class Keyboard : public testing::Test {
protected:
    void SetUp() override {
        ResetMachine({});
        ResetKeyboardHook();
        for (FarPointer& block : BufferBlocks) block = HeapAllocate(BufferRequestSize);
        // Saved before the hook goes in; the other way round, the saved vector would be
        // KeyboardIsr itself.
        SavedInt9Vector = GetKeyVector();
        SetKeyVector(KeyboardIsr);
    }
};

// The low seven bits of a code choose the entry and bit 7 tells a release from a press: 0x9D
// clears entry 0x1D, 0xFA clears 0x7A. Escape appears only as its release, 0x81, because its
// press, 0x01, starts the exit.
TEST_F(Keyboard, CodesUpdateOnlyTheirOwnEntry) {
    struct Case {
        uint8_t code;
        int entry;
        uint8_t value;
    };
    // Prefixes and controller replies of 80h and above count as releases.
    const Case cases[] = {{0x1D, 0x1D, 1}, {0x9D, 0x1D, 0}, {0x00, 0x00, 1},
                          {0x7F, 0x7F, 1}, {0xE0, 0x60, 0}, {0xE1, 0x61, 0},
                          {0xFA, 0x7A, 0}, {0xFF, 0x7F, 0}, {0x81, 0x01, 0}};
    for (const Case& c : cases) {
        uint8_t before[128];
        for (int k = 0; k < 128; ++k) before[k] = KeyDown[k] = static_cast<uint8_t>(k & 1) * 0;
        // A release starts from 1, since clearing an entry that is already 0 would prove nothing.
        if (c.value == 0) KeyDown[c.entry] = 1;
        for (int k = 0; k < 128; ++k) before[k] = KeyDown[k];
        KeyboardIsr(c.code);
        for (int k = 0; k < 128; ++k) {
            uint8_t want = k == c.entry ? c.value : before[k];
            ASSERT_EQ(KeyDown[k], want) << "code " << int(c.code) << " entry " << k;
        }
    }
}

TEST_F(Keyboard, ExtendedKeyUpdatesTheEntryOfItsBaseCode) {
    // The prefix clears only entry 0x60, so the byte after it is handled like a plain 0x1D.
    KeyboardIsr(0xE0);  // right Ctrl: E0 1D, then E0 9D
    KeyboardIsr(0x1D);
    EXPECT_EQ(KeyDown[0x1D], 1);
    KeyboardIsr(0xE0);
    KeyboardIsr(0x9D);
    EXPECT_EQ(KeyDown[0x1D], 0);
}

TEST_F(Keyboard, EscapeExitRunsOnceThoughEscapeStaysDown) {
    // Calls is shared by the whole program and this fixture does not clear it, so entries of an
    // earlier DemoRun test could still be there.
    Calls.clear();
    SetPlatformObserver(Record);
    ProcessExit exit{-1, ""};
    try {
        // The exit leaves the handler as a thrown ProcessExit, which lets the test go on and send
        // more codes as if the process were still ending.
        KeyboardIsr(0x01);
    } catch (const ProcessExit& e) {
        exit = e;
    }
    EXPECT_EQ(exit.code, 0);
    size_t callsAfterExit = Calls.size();
    // Escape still held: a further key event while the exit is under way starts nothing.
    EXPECT_NO_THROW(KeyboardIsr(0x1E));
    EXPECT_NO_THROW(KeyboardIsr(0x01));
    EXPECT_EQ(Calls.size(), callsAfterExit);
    SetPlatformObserver(nullptr);
    EXPECT_EQ(Calls.back(), "SetKeyVector 0");
}

}  // namespace
