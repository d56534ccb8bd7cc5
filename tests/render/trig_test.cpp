/*
 * Checks the four trigonometry tables, in which 256 angles make a full turn. SinTable and CosTable
 * have 256 as 1.0; the tall pair peaks at 307, about 1.2 times as much, with TallSinTable
 * following the cosine and TallCosTable the negated sine.
 */
#include "render/trig.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class TrigTest : public ::testing::Test {
protected:
    void SetUp() override { BuildTrigTables(); }

    static std::set<int> AnglesWhere(const int16_t* table, int value) {
        std::set<int> angles;
        for (int a = 0; a < 256; ++a)
            if (table[a] == value) angles.insert(a);
        return angles;
    }
};

TEST_F(TrigTest, CheckRows) {
    // Columns: angle, SinTable, CosTable, TallSinTable, TallCosTable.
    const int rows[][5] = {
        {0, 0, 256, 307, 0},         {1, 6, 256, 307, -8},      {2, 13, 256, 307, -15},
        {16, 98, 237, 284, -118},    {32, 181, 181, 217, -217}, {64, 256, 0, 0, -307},
        {96, 181, -181, -217, -217}, {128, 0, -256, -307, 0},   {192, -256, 0, 0, 307},
        {255, -6, 256, 307, 8},
    };
    for (const auto& row : rows) {
        const int a = row[0];
        EXPECT_EQ(SinTable[a], row[1]) << "a = " << a;
        EXPECT_EQ(CosTable[a], row[2]) << "a = " << a;
        EXPECT_EQ(TallSinTable[a], row[3]) << "a = " << a;
        EXPECT_EQ(TallCosTable[a], row[4]) << "a = " << a;
    }
}

TEST_F(TrigTest, Symmetries) {
    // Starts at 1, because 256 - 0 would read past the table's end.
    for (int a = 1; a < 256; ++a) {
        EXPECT_EQ(SinTable[256 - a], -SinTable[a]) << "a = " << a;
        EXPECT_EQ(CosTable[256 - a], CosTable[a]) << "a = " << a;
    }
    for (int a = 0; a < 256; ++a) EXPECT_EQ(SinTable[(a + 64) % 256], CosTable[a]) << "a = " << a;
}

// Rounding makes each peak five angles wide: two steps off, 256 * 0.9988 = 255.7 still gives 256,
// but three steps off gives 255.
TEST_F(TrigTest, Extremes) {
    EXPECT_EQ(AnglesWhere(SinTable, 256), (std::set<int>{62, 63, 64, 65, 66}));
    EXPECT_EQ(AnglesWhere(SinTable, -256), (std::set<int>{190, 191, 192, 193, 194}));
    EXPECT_EQ(AnglesWhere(TallSinTable, 307), (std::set<int>{0, 1, 2, 254, 255}));
    EXPECT_EQ(AnglesWhere(TallSinTable, -307), (std::set<int>{126, 127, 128, 129, 130}));
}

}  // namespace
