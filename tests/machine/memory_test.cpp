// The heap of 64 KB segments, the screen and the video BIOS ROM.
#include "machine/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "machine/machine_config.h"
#include "machine/rom_font.h"
#include "machine/runtime.h"
#include "machine/video.h"

namespace {

class Memory : public testing::Test {
protected:
    void SetUp() override { ResetMachine(); }
};

// Returns the code of the ProcessExit thrown by the action, or 0 if it returns normally. It takes
// a plain function pointer, so a lambda passed here can't capture anything.
int ErrorCode(void (*action)()) {
    try {
        action();
    } catch (const ProcessExit& exit) {
        return exit.code;
    }
    return 0;
}

TEST_F(Memory, SixBlocksGetSixSegmentsOfTheirOwn) {
    std::set<Segment> segments;
    for (int i = 0; i < 6; ++i) {
        FarPointer block = HeapAllocate(65535);
        EXPECT_EQ(block.offset, 0);
        segments.insert(block.segment);
        // Every one of the 65536 bytes belongs to this block alone.
        std::memset(SegmentBytes(block.segment), i + 1, 65536);
    }
    ASSERT_EQ(segments.size(), 6u);
    EXPECT_EQ(segments.count(ScreenSegment), 0u);
    EXPECT_EQ(segments.count(VideoBiosSegment), 0u);
    // Had two blocks shared memory, a later fill would have overwritten an earlier one. The set
    // runs in ascending order, so expecting 1 to 6 in turn also requires that later blocks got
    // higher segments.
    int expected = 1;
    for (Segment s : segments) {
        const uint8_t* bytes = SegmentBytes(s);
        EXPECT_EQ(bytes[0], expected);
        EXPECT_EQ(bytes[65535], expected);
        ++expected;
    }
    EXPECT_EQ(HeapBlocksInUse(), 6);
}

TEST_F(Memory, ExhaustedHeapIsError203) {
    SetHeapBlockLimit(5);
    for (int i = 0; i < 5; ++i) HeapAllocate(65535);
    EXPECT_EQ(ErrorCode([] { HeapAllocate(65535); }), 203);
    // The refused sixth request must leave the count as it was.
    EXPECT_EQ(HeapBlocksInUse(), 5);
}

TEST_F(Memory, ReleasedBlockIsGoneAndItsPlaceReused) {
    FarPointer first = HeapAllocate(65535);
    HeapAllocate(65535);
    HeapRelease(first, 65535);
    // The second block is still held, so one remains. It also makes sure that the last allocation
    // below reuses a gap and doesn't just start on an empty heap.
    EXPECT_EQ(HeapBlocksInUse(), 1);
    // Static, because a lambda without captures can still use it.
    static Segment released;
    released = first.segment;
    EXPECT_EQ(ErrorCode([] { SegmentBytes(released); }), 204);
    EXPECT_EQ(HeapAllocate(65535).segment, first.segment);
}

TEST_F(Memory, UnknownSegmentIsError204) {
    EXPECT_EQ(ErrorCode([] { SegmentBytes(0x1234); }), 204);
    EXPECT_EQ(ErrorCode([] { SegmentBytes(0x1000); }), 204);
    EXPECT_EQ(ErrorCode([] { HeapRelease(FarPointer{0x5000, 0}, 65535); }), 204);
}

TEST_F(Memory, ScreenIsClearedByReset) {
    // The last byte of the segment is used, so a reset that cleared only the start of the screen
    // would fail.
    SegmentBytes(ScreenSegment)[65535] = 9;
    ResetMachine();
    EXPECT_EQ(SegmentBytes(ScreenSegment)[65535], 0);
}

TEST_F(Memory, FontInformationPointsAtTheRomFont) {
    FarPointer font = VideoBiosFont8x8();
    EXPECT_EQ(font.segment, VideoBiosSegment);
    // The font takes 256 characters x 8 bytes = 2048 bytes, so it must start at offset 63488 or
    // lower to stay within its segment.
    EXPECT_LE(font.offset + 256 * 8, 65536);
    EXPECT_EQ(std::memcmp(SegmentBytes(font.segment) + font.offset, RomFont8x8, 256 * 8), 0);
}

}  // namespace
