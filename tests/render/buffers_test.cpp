/*
 * Checks byte by byte what the buffer operations do to 64 KB blocks that hold a 320 by 200 frame
 * in bytes 0 to 63999 and a 1536-byte tail behind it. Each test fills fresh blocks with a pattern,
 * runs an operation and compares the result with known values. Blur, average and overlay have to
 * leave the tail alone, while copy and clear have to cover it.
 */
#include "render/buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "render_fixture.h"

namespace {

constexpr int kFrameBytes = 64000;
constexpr int kRowBytes = 320;

using BufferTest = RenderTest;

TEST_F(BufferTest, BlurOfOnePixelSmearsRightAndDown) {
    Segment s = NewBuffer();
    uint8_t* p = Bytes(s);
    p[100 * kRowBytes + 160] = 200;
    // The expected values fit an in-place pass in offset order that stores a quarter of the left,
    // right, upper and lower neighbours, rounded down. Pixel (100, 159) sees 200 on its right and
    // becomes 50; (100, 160) then adds that 50 to the new 50 above it, and 100 / 4 gives 25.
    BlurBuffer(s);

    // (row, column) -> value; every other byte of the block stays 0.
    const std::map<std::pair<int, int>, int> expected = {
        {{99, 160}, 50}, {{99, 161}, 12}, {{99, 162}, 3},   {{100, 159}, 50}, {{100, 160}, 25},
        {{100, 161}, 9}, {{100, 162}, 3}, {{101, 159}, 12}, {{101, 160}, 9},  {{101, 161}, 4},
        {{101, 162}, 1}, {{102, 159}, 3}, {{102, 160}, 3},  {{102, 161}, 1},
    };
    for (int k = 0; k < 65536; ++k) {
        auto it = expected.find({k / kRowBytes, k % kRowBytes});
        const int want = it == expected.end() ? 0 : it->second;
        ASSERT_EQ(p[k], want) << "offset " << k;
    }
}

TEST_F(BufferTest, BlurOfUniformFrameReadsZeroTailAtTopAndBottom) {
    Segment s = NewBuffer();
    uint8_t* p = Bytes(s);
    std::memset(p, 100, kFrameBytes);
    BlurBuffer(s);

    // The neighbours above and left of pixel 0 wrap round to offsets 65216 and 65535 in the zero
    // tail: (0 + 0 + 100 + 100) / 4 = 50. Pixel 1 then gets (50 + 0 + 100 + 100) / 4 = 62.
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[1], 62);
    const auto count66 = [p](int row) {
        return std::count(p + row * kRowBytes, p + (row + 1) * kRowBytes, 66);
    };
    EXPECT_EQ(count66(0), kRowBytes - 3);
    // This row starts 74, 68 before it settles at 66, and its last pixel gets 41, as its right and
    // lower neighbours both lie in the tail.
    EXPECT_EQ(count66(199), kRowBytes - 3);
    for (int k = 10 * kRowBytes; k < 190 * kRowBytes; ++k) ASSERT_EQ(p[k], 99) << "offset " << k;
    for (int k = kFrameBytes; k < 65536; ++k) ASSERT_EQ(p[k], 0) << "tail offset " << k;
}

TEST_F(BufferTest, BlurReadsOnlyTheTailRowsNextToTheFrame) {
    struct Case {
        int tailOffset;
        bool matters;
    };
    const Case cases[] = {
        {64000, true},  {64319, true},  {65216, true},  {65535, true},
        {64320, false}, {64700, false}, {65215, false},
    };
    for (const Case& c : cases) {
        ResetMachine();
        Segment plain = NewBuffer();
        Segment marked = NewBuffer();
        Bytes(marked)[c.tailOffset] = 255;
        BlurBuffer(plain);
        BlurBuffer(marked);
        // Only the frames are compared, since the marked byte makes the tails differ in any case.
        const bool differs = std::memcmp(Bytes(plain), Bytes(marked), kFrameBytes) != 0;
        EXPECT_EQ(differs, c.matters) << "tail offset " << c.tailOffset;
        EXPECT_EQ(Bytes(marked)[c.tailOffset], 255) << "the blur wrote the tail";
    }
}

TEST_F(BufferTest, AverageIntoHalvesTheSumAndLeavesTheTail) {
    Segment src = NewBuffer();
    Segment dst = NewBuffer();
    std::memset(Bytes(src), 255, 65536);
    std::memset(Bytes(dst) + kFrameBytes, 7, 65536 - kFrameBytes);
    for (int want : {127, 191, 223}) {
        // dst feeds back into each round: (255 + 0) / 2 = 127, (255 + 127) / 2 = 191, (255 + 191)
        // / 2 = 223.
        AverageInto(src, dst);
        for (int k = 0; k < kFrameBytes; ++k) ASSERT_EQ(Bytes(dst)[k], want) << "offset " << k;
    }
    for (int k = kFrameBytes; k < 65536; ++k) ASSERT_EQ(Bytes(dst)[k], 7) << "tail " << k;

    // The sum is formed wider than a byte and the remainder dropped.
    const int pairs[][3] = {{1, 2, 1}, {200, 200, 200}, {255, 254, 254}, {0, 1, 0}};
    for (const auto& pair : pairs) {
        Bytes(src)[500] = static_cast<uint8_t>(pair[0]);
        Bytes(dst)[500] = static_cast<uint8_t>(pair[1]);
        AverageInto(src, dst);
        EXPECT_EQ(Bytes(dst)[500], pair[2]) << pair[0] << " and " << pair[1];
    }
}

TEST_F(BufferTest, OverlayNonZeroTakesOnlyNonZeroSourcePixels) {
    Segment src = NewBuffer();
    Segment dst = NewBuffer();
    std::memset(Bytes(dst), 9, 65536);
    OverlayNonZero(src, dst);
    for (int k = 0; k < 65536; ++k) ASSERT_EQ(Bytes(dst)[k], 9) << "offset " << k;

    for (int k = 0; k < 65536; ++k)
        Bytes(src)[k] = static_cast<uint8_t>(k % 3 == 0 ? 0 : 1 + k % 200);
    OverlayNonZero(src, dst);
    for (int k = 0; k < kFrameBytes; ++k) {
        ASSERT_EQ(Bytes(dst)[k], k % 3 == 0 ? 9 : 1 + k % 200) << "offset " << k;
    }
    for (int k = kFrameBytes; k < 65536; ++k) ASSERT_EQ(Bytes(dst)[k], 9) << "tail " << k;
}

TEST_F(BufferTest, CopyCarriesTheTailAndClearEmptiesTheWholeBlock) {
    Segment src = NewBuffer();
    Segment dst = NewBuffer();
    // 7 is odd, so any 256 bytes in a row hold every value once, and a copy shifted by a few bytes
    // would not match.
    for (int k = 0; k < 65536; ++k) Bytes(src)[k] = static_cast<uint8_t>(k * 7 + 3);
    for (Segment target : {dst, ScreenSegment}) {
        CopyBuffer(src, target);
        EXPECT_EQ(std::memcmp(Bytes(src), Bytes(target), 65536), 0) << "segment " << target;
        ClearBuffer(target);
        const uint8_t* t = Bytes(target);
        EXPECT_TRUE(std::all_of(t, t + 65536, [](uint8_t v) { return v == 0; }))
            << "segment " << target;
    }
}

}  // namespace
