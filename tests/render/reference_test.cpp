// The folded blur and the grouped noise against the step-by-step forms they replace, kept here
// as the reference, over blocks that reach their edges: the carried first pixel, the tail rows,
// the largest sums, flat areas (where the folded blur's carries decide) and empty pixels at the
// edges of the groups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "machine/random.h"
#include "render/buffers.h"
#include "render/noise.h"
#include "render_fixture.h"

namespace {

// The visible 320 by 200 pixels; the other 1536 bytes of a 64 KB block are read by the blur but
// not written.
constexpr int kFrameBytes = 64000;
constexpr int kRowBytes = 320;

// Each pixel becomes a quarter of the sum of its four neighbours, rounded down. Working in place
// matters: left and above are already blurred, right and below are still old. Offsets wrap at 64
// KB, so pixel 0 takes its left from byte 65535 and its upper neighbour from byte 65216. The
// largest sum, 1020, gives 255 and still fits a byte.
void ReferenceBlur(uint8_t* p) {
    unsigned left = p[0xFFFF];
    for (unsigned k = 0; k < kFrameBytes; ++k) {
        left = (left + p[k + 1] + p[(k - kRowBytes) & 0xFFFF] + p[(k + kRowBytes) & 0xFFFF]) >> 2;
        p[k] = static_cast<uint8_t>(left);
    }
}

// Draws only for zero bytes and in offset order, so both the pixels and the final RandSeed depend
// on where and how many empties there are.
void ReferenceNoise(uint8_t* a) {
    for (int k = 0; k < kFrameBytes; ++k) {
        if (a[k] == 0) a[k] = static_cast<uint8_t>(64 + Random(24));
    }
}

struct Block {
    const char* what;
    std::function<uint8_t(int k, std::mt19937& random)> byte;  // for offsets 0 to 65535
};

// With "flat 1, last byte 255" the carried pixel fades out along the first row: 258, 67, 19 and 7
// shifted by two give 64, 16, 4 and 1. The "empty runs across groups" block has 18 filled bytes,
// then alternates runs of 23 empty and 23 filled.
const std::vector<Block>& Blocks() {
    static const std::vector<Block> blocks = {
        {"random", [](int, std::mt19937& r) { return static_cast<uint8_t>(r()); }},
        {"all 255", [](int, std::mt19937&) { return uint8_t{255}; }},
        {"all 0", [](int, std::mt19937&) { return uint8_t{0}; }},
        {"flat 100, tail 0",
         [](int k, std::mt19937&) { return uint8_t(k < kFrameBytes ? 100 : 0); }},
        {"flat 1, last byte 255",
         [](int k, std::mt19937&) { return uint8_t(k == 0xFFFF ? 255 : 1); }},
        {"checkerboard 0 and 255",
         [](int k, std::mt19937&) { return uint8_t((k / kRowBytes + k) % 2 ? 255 : 0); }},
        {"gradient", [](int k, std::mt19937&) { return uint8_t(k % kRowBytes + k / kRowBytes); }},
        {"sparse bright",
         [](int, std::mt19937& r) { return uint8_t(r() % 97 == 0 ? 200 + r() % 56 : 0); }},
        {"noisy flat", [](int, std::mt19937& r) { return uint8_t(128 + r() % 3); }},
        {"empty every 15th", [](int k, std::mt19937&) { return uint8_t(k % 15 == 0 ? 0 : 7); }},
        {"empty runs across groups",
         [](int k, std::mt19937&) { return uint8_t((k + 5) / 23 % 2 ? 0 : 9); }},
        {"empty at the frame's edges",
         [](int k, std::mt19937&) { return uint8_t(k < 3 || (k >= 63990 && k < 64000) ? 0 : 5); }},
    };
    return blocks;
}

std::vector<uint8_t> Fill(const Block& block) {
    // Reseeded on each call, so one block always gets the same bytes, however often it is filled.
    std::mt19937 random(12345);
    std::vector<uint8_t> bytes(65536);
    for (int k = 0; k < 65536; ++k) bytes[k] = block.byte(k, random);
    return bytes;
}

using ReferenceTest = RenderTest;

TEST_F(ReferenceTest, BlurMatchesTheStepByStepBlur) {
    const Segment s = NewBuffer();
    for (const Block& block : Blocks()) {
        std::vector<uint8_t> expected = Fill(block);
        std::memcpy(Bytes(s), expected.data(), expected.size());
        ReferenceBlur(expected.data());
        BlurBuffer(s);
        // Comparing all 65536 bytes also proves that the tail past the frame is left as it was.
        EXPECT_EQ(std::memcmp(Bytes(s), expected.data(), 65536), 0) << block.what;
    }
}

TEST_F(ReferenceTest, NoiseMatchesOneDrawPerEmptyPixel) {
    const Segment s = NewBuffer();
    for (const Block& block : Blocks()) {
        for (uint32_t seed : {InitialRandSeed, 0u, 0xFFFFFFFFu}) {
            std::vector<uint8_t> expected = Fill(block);
            std::memcpy(Bytes(s), expected.data(), expected.size());
            RandSeed = seed;
            ReferenceNoise(expected.data());
            const uint32_t expectedSeed = RandSeed;
            // The reference has moved the seed on, so AddNoise must be given the starting value
            // again.
            RandSeed = seed;
            AddNoise(s);
            EXPECT_EQ(std::memcmp(Bytes(s), expected.data(), 65536), 0) << block.what;
            // Catches an extra or missing draw that the pixels alone would not show.
            EXPECT_EQ(RandSeed, expectedSeed) << block.what;
        }
    }
}

}  // namespace
