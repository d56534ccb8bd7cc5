/*
 * Checks the bitmaps in RomFont8x8 bit by bit, with eight bytes to a glyph, one for each row from
 * the top.
 */
#include "machine/rom_font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

const uint8_t* Glyph(int code) {
    return RomFont8x8 + 8 * code;
}

bool Empty(int code) {
    for (int r = 0; r < 8; ++r)
        if (Glyph(code)[r] != 0) return false;
    return true;
}

// Separate marks in a row: runs of set dots.
int Runs(uint8_t row) {
    // Keeps the left end of each run, a set bit whose higher neighbour is clear: 66h leaves 44h,
    // so two runs.
    return std::popcount(static_cast<uint8_t>(row & ~(row >> 1)));
}

TEST(RomFontTest, UmlautsAreTheirBaseLetterWithTwoDotsAbove) {
    struct Case {
        int code;
        char base;
    };
    for (const Case c : {Case{0x84, 'a'}, Case{0x94, 'o'}}) {
        EXPECT_EQ(std::memcmp(Glyph(c.code) + 2, Glyph(c.base) + 2, 6), 0) << c.base;
        EXPECT_EQ(Glyph(c.base)[0] | Glyph(c.base)[1], 0) << c.base;
        // Row 1 has to be empty as well, so both runs must lie in row 0.
        EXPECT_EQ(Runs(Glyph(c.code)[0]) + Runs(Glyph(c.code)[1]), 2) << c.base;
        EXPECT_EQ(Glyph(c.code)[1], 0) << "the dots stand apart from the letter";
    }
}

TEST(RomFontTest, PrintableAsciiIsDrawnAndLeavesTheRightColumnFree) {
    EXPECT_TRUE(Empty(' '));
    for (int code = 0x21; code <= 0x7E; ++code) {
        EXPECT_FALSE(Empty(code)) << "code " << code;
        if (code == '_') continue;  // the underline runs through the cell
        for (int r = 0; r < 8; ++r) EXPECT_EQ(Glyph(code)[r] & 1, 0) << "code " << code;
    }
}

}  // namespace
