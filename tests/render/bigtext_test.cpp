#include "render/bigtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "machine/runtime.h"
#include "machine/video.h"
#include "render_fixture.h"

namespace {

constexpr int kRowBytes = 320;

// Every glyph a solid 8x8 block except the space, so each drawn cell shows its full extent.
class BigTextTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        Segment font = NewBuffer();
        std::memset(Bytes(font), 0xFF, 256 * 8);
        std::memset(Bytes(font) + 8 * ' ', 0, 8);
        FontPointer = FarPointer{font, 0};
        target = NewBuffer();
    }

    // Offsets of all non-zero bytes of the target.
    std::set<int> Written() const {
        std::set<int> offsets;
        for (int k = 0; k < 65536; ++k)
            if (Bytes(target)[k] != 0) offsets.insert(k);
        return offsets;
    }
    // The 16x16 cells whose left columns are given, rows y..y+15, offsets in 16 bits.
    static std::set<int> Cells(std::initializer_list<int> columns, int y) {
        std::set<int> offsets;
        for (int column : columns)
            for (int r = 0; r < 16; ++r)
                for (int c = 0; c < 16; ++c)
                    offsets.insert(((y + r) * kRowBytes + column + c) & 0xFFFF);
        return offsets;
    }

    Segment target = 0;
};

TEST_F(BigTextTest, EmptyStringDrawsAndReadsNothing) {
    // A font pointer into unmapped memory would end the process if a glyph were read.
    FontPointer = FarPointer{0x5000, 0};
    EXPECT_NO_THROW(DrawBigText(10, 10, PStr(""), target, 1, 0));
    EXPECT_TRUE(Written().empty());
}

TEST_F(BigTextTest, CellsAdvanceFourteenPlusSpacing) {
    struct Case {
        const char* text;
        int x;
        int spacing;
        std::initializer_list<int> cellColumns;
    };
    const Case cases[] = {
        {"AA", 0, 0, {0, 14}},  // neighbours overlap by two columns
        {"AB", 5, 3, {8, 25}},
        {"A A", 0, 2, {2, 34}},  // the space draws nothing but advances
    };
    for (const Case& c : cases) {
        std::memset(Bytes(target), 0, 65536);
        DrawBigText(static_cast<int16_t>(c.x), 40, PStr(c.text), target, 5,
                    static_cast<uint8_t>(c.spacing));
        EXPECT_EQ(Written(), Cells(c.cellColumns, 40)) << c.text << " spacing " << c.spacing;
    }
}

TEST_F(BigTextTest, TitleLineSpansItsTwelveCells) {
    DrawBigText(12, 10, PStr("VUR KELVAS 5"), target, 191, 10);
    // Cell i starts at 12 + 10i + 14(i - 1); the fourth and eleventh characters are spaces.
    std::set<int> cells;
    for (int i = 1; i <= 12; ++i) {
        if (i == 4 || i == 11) continue;
        cells.merge(Cells({12 + 10 * i + 14 * (i - 1)}, 10));
    }
    const std::set<int> written = Written();
    EXPECT_EQ(written, cells);
    EXPECT_EQ(*written.begin(), 10 * kRowBytes + 22);
    EXPECT_EQ(*written.rbegin(), 25 * kRowBytes + 301);
    EXPECT_EQ(Bytes(target)[10 * kRowBytes + 22], 191);
}

TEST_F(BigTextTest, RowsBelowTheFrameLandInTheTailAndWrapToTheTop) {
    DrawBigText(0, 190, PStr("A"), target, 7, 0);
    EXPECT_EQ(Written(), Cells({0}, 190));
    EXPECT_EQ(Bytes(target)[64000], 7);

    std::memset(Bytes(target), 0, 65536);
    DrawBigText(0, 204, PStr("A"), target, 7, 0);
    // Row 205 starts at 65600, which wraps to offset 64.
    EXPECT_EQ(Written(), Cells({0}, 204));
    EXPECT_EQ(Bytes(target)[64], 7);
}

TEST_F(BigTextTest, GlyphOffsetWrapsInsideTheFontSegment) {
    Segment font = NewBuffer();
    Bytes(font)[0] = 0x80;  // code 1 read from offset FFF8h + 8, that is 0
    FontPointer = FarPointer{font, 0xFFF8};
    DrawBigText(0, 0, PStr("\x01"), target, 3, 0);
    EXPECT_EQ(Written(), (std::set<int>{0, 1, 320, 321}));
}

TEST_F(BigTextTest, SecondColourCoversOnlyTheDots) {
    GetRomFont();
    std::memset(Bytes(target), 9, 65536);
    DrawBigText(10, 100, PStr("Kelvas"), target, 1, 0);
    const long dots = std::count(Bytes(target), Bytes(target) + 65536, 1);
    ASSERT_GT(dots, 0);
    DrawBigText(10, 100, PStr("Kelvas"), target, 2, 0);
    EXPECT_EQ(std::count(Bytes(target), Bytes(target) + 65536, 2), dots);
    EXPECT_EQ(std::count(Bytes(target), Bytes(target) + 65536, 9), 65536 - dots);
}

TEST_F(BigTextTest, RomFontIsTheVideoBiosCharacterSet) {
    GetRomFont();
    const FarPointer bios = VideoBiosFont8x8();
    EXPECT_EQ(FontPointer.segment, bios.segment);
    EXPECT_EQ(FontPointer.offset, bios.offset);
}

}  // namespace
