/*
 * Checks the rotozoom by drawing the same view from two textures, one holding column numbers and
 * one holding row numbers, and reading back which texel each pixel shows. Draw must come first, as
 * it fills the two copies that TexelAt reads. Positions and steps are 8.8 fixed point: the high
 * byte picks the texel, the low byte is the fraction, and sums wrap at 65536, so the texture
 * repeats. The tests go from single steps through known pixels to whole frames against a closed
 * formula.
 */
#include "render/rotozoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "render/trig.h"
#include "render_fixture.h"

namespace {

// Two textures whose texels hold their own column and row, so a frame drawn from each tells
// which texel every pixel shows.
class RotozoomTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // ComputeRotozoomSteps and Rotozoom work from these tables, so they are built before any
        // drawing.
        BuildTrigTables();
        columns = NewBuffer();
        rows = NewBuffer();
        frame = NewBuffer();
        for (int k = 0; k < 65536; ++k) {
            // A texel's offset is row * 256 + column, so the low byte is the column and the high
            // byte the row.
            Bytes(columns)[k] = static_cast<uint8_t>(k & 0xFF);
            Bytes(rows)[k] = static_cast<uint8_t>(k >> 8);
        }
    }

    struct Texel {
        int column;
        int row;
    };
    // Draws both frames; call before TexelAt.
    void Draw(uint16_t centreColumn, uint16_t centreRow, uint16_t zoom, uint8_t angle) {
        Rotozoom(centreColumn, centreRow, zoom, angle, columns, frame);
        // Copied out at once, because the second drawing goes into the same frame buffer.
        std::memcpy(shownColumns, Bytes(frame), sizeof shownColumns);
        Rotozoom(centreColumn, centreRow, zoom, angle, rows, frame);
        std::memcpy(shownRows, Bytes(frame), sizeof shownRows);
    }
    Texel TexelAt(int x, int y) const {
        return {shownColumns[y * 320 + x], shownRows[y * 320 + x]};
    }

    Segment columns = 0, rows = 0, frame = 0;
    uint8_t shownColumns[64000] = {};
    uint8_t shownRows[64000] = {};
};

// At zoom 320 the vertical step is 307 * 320 / 256 = 383.75. Truncation gives 383 and -383, while
// a plain right shift would turn the negative one into -384.
TEST_F(RotozoomTest, StepsAreTruncatedTowardZero) {
    struct Case {
        uint8_t angle;
        uint16_t zoom;
        int16_t dUx, dVx, dUy, dVy;
    };
    const Case cases[] = {
        {0, 256, 256, 0, 0, 307},   {0, 320, 320, 0, 0, 383}, {128, 320, -320, 0, 0, -383},
        {64, 320, 0, 320, -383, 0}, {37, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const RotozoomSteps s = ComputeRotozoomSteps(c.zoom, c.angle);
        EXPECT_EQ(static_cast<int16_t>(s.dUx), c.dUx) << "angle " << int{c.angle};
        EXPECT_EQ(static_cast<int16_t>(s.dVx), c.dVx) << "angle " << int{c.angle};
        EXPECT_EQ(static_cast<int16_t>(s.dUy), c.dUy) << "angle " << int{c.angle};
        EXPECT_EQ(static_cast<int16_t>(s.dVy), c.dVy) << "angle " << int{c.angle};
    }
}

TEST_F(RotozoomTest, ZoomZeroShowsOneTexel) {
    // With zoom 0 all four steps are 0, so each pixel shows the centre, texel 0x12, 0x56; the low
    // bytes 0xAB and 0xCD are only fractions.
    Draw(0x12AB, 0x56CD, 0, 77);
    for (int k = 0; k < 64000; ++k) {
        ASSERT_EQ(shownColumns[k], 0x12) << "offset " << k;
        ASSERT_EQ(shownRows[k], 0x56) << "offset " << k;
    }
}

TEST_F(RotozoomTest, CentreLandsOnColumn159) {
    Draw(0x8000, 0x8000, 256, 0);
    EXPECT_EQ(TexelAt(159, 100).column, 128);
    EXPECT_EQ(TexelAt(159, 100).row, 128);
    // 159 pixels left of the centre at one texel each: 128 - 159 = -31, which wraps to 225.
    EXPECT_EQ(TexelAt(0, 100).column, 225);
    EXPECT_EQ(TexelAt(0, 100).row, 128);
    // Rows advance 307/256 texels: row 110 is 3070/256 = 11.99 texels below, row 101 one.
    EXPECT_EQ(TexelAt(159, 101).row, 129);
    EXPECT_EQ(TexelAt(159, 110).row, 139);
}

TEST_F(RotozoomTest, MatchesTheClosedFormAndKeepsTheTail) {
    std::mt19937 random(20240601);
    // Marks the 1536 bytes behind the frame, which are checked after all the drawings.
    std::memset(Bytes(frame) + 64000, 0xAB, 65536 - 64000);
    for (int trial = 0; trial < 20; ++trial) {
        // Centres as the rotozoom scene makes them: table entries times a factor, wrapped.
        const int32_t product = static_cast<int32_t>(random() % 513) - 256;
        // The product reaches 97280 in size, so the cast to 16 bits really wraps for the larger
        // values.
        const auto centreColumn = static_cast<uint16_t>(product * 380);
        const auto centreRow = static_cast<uint16_t>(random());
        const auto zoom = static_cast<uint16_t>(random() % 1024);
        const auto angle = static_cast<uint8_t>(random());
        Draw(centreColumn, centreRow, zoom, angle);

        const RotozoomSteps s = ComputeRotozoomSteps(zoom, angle);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                // Zero at x = 159, the column on which the centre lands.
                const int along = x + 1 - 160;
                const int down = y - 100;
                // The steps are read as signed 16-bit values. Masking the sum gives the same
                // result as wrapping after each single addition, also when the sum is negative.
                const int u = (centreColumn + along * static_cast<int16_t>(s.dUx) +
                               down * static_cast<int16_t>(s.dUy)) &
                              0xFFFF;
                const int v = (centreRow + along * static_cast<int16_t>(s.dVx) +
                               down * static_cast<int16_t>(s.dVy)) &
                              0xFFFF;
                ASSERT_EQ(TexelAt(x, y).column, u >> 8)
                    << "trial " << trial << " x " << x << " y " << y;
                ASSERT_EQ(TexelAt(x, y).row, v >> 8)
                    << "trial " << trial << " x " << x << " y " << y;
            }
        }
    }
    for (int k = 64000; k < 65536; ++k) ASSERT_EQ(Bytes(frame)[k], 0xAB) << "tail " << k;
}

TEST_F(RotozoomTest, WritesEveryFramePixel) {
    Segment texture = NewBuffer();
    std::memset(Bytes(texture), 0, 65536);
    // A filler that the all-zero texture cannot produce, so a skipped pixel stays visible.
    std::memset(Bytes(frame), 0x5A, 65536);
    Rotozoom(0xF000, 0x0100, 320, 200, texture, frame);
    const uint8_t* out = Bytes(frame);
    EXPECT_TRUE(std::all_of(out, out + 64000, [](uint8_t v) { return v == 0; }));
}

}  // namespace
