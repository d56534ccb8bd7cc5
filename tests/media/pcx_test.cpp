/*
 * Feeds PCX files to LoadPcx and checks the pixels it leaves in the work buffer and the levels it
 * leaves in TargetPalette. Most files are built by hand from 128 header bytes, run-coded data, one
 * marker byte and 768 palette bytes, in that order; others come from WritePcx or ImageMagick. Load
 * paints the buffer with EEh before loading, so bytes the loader left alone can be told from
 * written ones. Buffer and palette are shared by successive loads, so results must be checked
 * before the next one.
 */
#include "media/pcx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "encode/pcx_writer.h"
#include "machine/runtime.h"
#include "media/media_fixture.h"

namespace {

// The same filler serves pictures of 1 x 1 and 256 x 2, so the loader has to take the size from
// its arguments and not from header fields.
Bytes PcxHeader() {
    return Bytes(128, 0x0A);
}

Bytes PcxPalette() {
    Bytes palette(768);
    // The product wraps past 255 (86 gives 258 - 256 = 2), so the levels use high and low bits
    // alike.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 3);
    return palette;
}

class PcxTest : public MediaTest {
protected:
    void Load(const Bytes& file, uint16_t bytesPerLine, uint16_t lines) {
        std::fill_n(buffer, 65536, 0xEE);
        LoadPcx(PStr(WriteFile("picture.pcx", file)), segment, bytesPerLine, lines);
    }
    bool PaletteIsScaled(const Bytes& palette) {
        for (int i = 0; i < 768; ++i) {
            if (TargetPalette[i] != palette[i] >> 2) return false;
        }
        return true;
    }
};

struct DataCase {
    const char* what;
    uint16_t bytesPerLine, lines;
    Bytes data;
    Bytes written;  // from offset 0; the rest of the buffer is untouched
};

TEST_F(PcxTest, PictureDataThenMarkerAndPalette) {
    Bytes run250 = Repeat(0x01, 250);
    // A byte from C0h up is a run head with its count in the low six bits, and BFh is still a
    // literal. A line ends once at least bytesPerLine bytes are out, and a run may overshoot it:
    // with lines of 4, two literals and C4h 09h give 6 bytes, then the second line takes its own 4
    // and ends at offset 10. Stopping at 4 x 2 = 8 would take 07h for the marker.
    const DataCase cases[] = {
        {"literals", 2, 2, {0x01, 0x02, 0x03, 0xBF}, {0x01, 0x02, 0x03, 0xBF}},
        {"C0h writes nothing", 2, 1, {0xC0, 0x55, 0x01, 0x02}, {0x01, 0x02}},
        {"FFh writes 63", 63, 1, {0xFF, 0x44}, Repeat(0x44, 63)},
        {"C1 C5", 1, 1, {0xC1, 0xC5}, {0xC5}},
        {"1Ah is a pixel", 1, 1, {0x1A}, {0x1A}},
        {"run across the line end",
         4,
         2,
         {0x01, 0x02, 0xC4, 0x09, 0x05, 0x06, 0x07, 0x08},
         {0x01, 0x02, 0x09, 0x09, 0x09, 0x09, 0x05, 0x06, 0x07, 0x08}},
        {"line of 256 shifted by 4", 256, 2, run250 + Bytes{0xCA, 0x07} + Repeat(0x03, 256),
         run250 + Repeat(0x07, 10) + Repeat(0x03, 256)},
    };
    for (const DataCase& c : cases) {
        Load(PcxHeader() + c.data + Bytes{0x0C} + PcxPalette(), c.bytesPerLine, c.lines);
        EXPECT_TRUE(std::equal(c.written.begin(), c.written.end(), buffer)) << c.what;
        EXPECT_EQ(std::count(buffer + c.written.size(), buffer + 65536, 0xEE),
                  65536 - static_cast<long>(c.written.size()))
            << c.what;
        EXPECT_TRUE(PaletteIsScaled(PcxPalette())) << c.what;
    }
}

TEST_F(PcxTest, PaletteLevelsAreShiftedDown) {
    Bytes palette = Repeat(0, 768);
    palette[0] = 0xFF;
    palette[1] = 0x80;
    palette[2] = 0x03;
    // The two low bits are dropped, not rounded: 03h gives 0, and FFh gives 63, where rounding
    // would give 64.
    Load(PcxHeader() + Bytes{0x05} + Bytes{0x0C} + palette, 1, 1);
    EXPECT_EQ(TargetPalette[0], 0x3F);
    EXPECT_EQ(TargetPalette[1], 0x20);
    EXPECT_EQ(TargetPalette[2], 0x00);
}

TEST_F(PcxTest, MarkerIsSkippedWhateverItsValue) {
    // C5h and FFh would be run heads if the marker were read as picture data.
    for (uint8_t marker : {0x00, 0x0C, 0x1A, 0xC5, 0xFF}) {
        Load(PcxHeader() + Bytes{0x05} + Bytes{marker} + PcxPalette(), 1, 1);
        EXPECT_EQ(buffer[0], 0x05);
        EXPECT_TRUE(PaletteIsScaled(PcxPalette())) << int(marker);
    }
}

TEST_F(PcxTest, FileCutAfterTheHeaderReadsAs1Ah) {
    // With no data left, each read gives 1Ah, which is below C0h and so a literal pixel. The
    // palette is read the same way: 1Ah >> 2 = 6.
    Load(PcxHeader(), 256, 256);
    EXPECT_EQ(std::count(buffer, buffer + 65536, 0x1A), 65536);
    EXPECT_EQ(std::count(TargetPalette, TargetPalette + 768, 6), 768);
}

TEST_F(PcxTest, ZeroSizesReadOnlyHeaderMarkerAndPalette) {
    Load(PcxHeader() + Bytes{0x0C} + PcxPalette(), 0, 5);
    EXPECT_TRUE(PaletteIsScaled(PcxPalette()));
    Load(PcxHeader() + Bytes{0x0C} + PcxPalette(), 5, 0);
    EXPECT_TRUE(PaletteIsScaled(PcxPalette()));
    EXPECT_EQ(std::count(buffer, buffer + 65536, 0xEE), 65536);
}

TEST_F(PcxTest, WrittenPicturesLoadBack) {
    std::mt19937 random(5);
    Bytes palette(768);
    for (uint8_t& level : palette) level = static_cast<uint8_t>(random() % 64);
    struct Size {
        int width, height;
    };
    for (Size size : {Size{256, 256}, Size{5, 3}, Size{64, 2}, Size{127, 9}}) {
        Bytes pixels(static_cast<size_t>(size.width * size.height));
        // Runs of every kind: long runs past 63, single high values, a few 0EEh-free values.
        for (size_t i = 0; i < pixels.size();) {
            // Staying below EEh keeps the pixels apart from the paint, which the count for the 256
            // x 256 picture depends on.
            uint8_t value = static_cast<uint8_t>(random() % 0xEE);
            size_t n = random() % 3 == 0 ? random() % 150 : 1;
            for (; n > 0 && i < pixels.size(); --n) pixels[i++] = value;
        }
        Bytes file = zr7::WritePcx(pixels.data(), size.width, size.height, palette.data());
        int bytesPerLine = size.width + (size.width & 1);
        EXPECT_EQ(file[66] | file[67] << 8, bytesPerLine);
        Load(file, static_cast<uint16_t>(bytesPerLine), static_cast<uint16_t>(size.height));
        for (int y = 0; y < size.height; ++y) {
            ASSERT_TRUE(std::equal(pixels.begin() + y * size.width,
                                   pixels.begin() + (y + 1) * size.width,
                                   buffer + y * bytesPerLine))
                << size.width << "x" << size.height << " line " << y;
        }
        if (size.width == 256) {
            EXPECT_EQ(std::count(buffer, buffer + 65536, 0xEE), 0);
        }
        // The loader shifts levels down by two, so equal values here mean the writer had scaled
        // them up.
        for (int i = 0; i < 768; ++i) ASSERT_EQ(TargetPalette[i], palette[i]) << i;
    }
}

TEST_F(PcxTest, MissingFileEndsWithError2) {
    try {
        LoadPcx(PStr(dir + "/absent.zr7"), segment, 256, 256);
        FAIL() << "no error";
    } catch (const ProcessExit& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.report.find("cannot open " + dir + "/absent.zr7"), std::string::npos);
    }
}

// A picture from another PCX writer decodes to the colours that writer's own reader sees in it.
TEST_F(PcxTest, ImageMagickPictureShowsImageMagicksColours) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no convert";
    std::string pcx = dir + "/plasma.pcx", rgb = dir + "/plasma.rgb";
    // The second command reads the PCX file back, not the plasma, so both sides start from the
    // same 200 colours. RGB output is bare triples without a header.
    std::string make =
        "convert -seed 7 -size 256x256 plasma:red-blue -colors 200 -type Palette "
        "PCX:" +
        pcx + " && convert " + pcx + " -depth 8 RGB:" + rgb;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    LoadPcx(PStr(pcx), segment, 256, 256);
    std::FILE* file = std::fopen(rgb.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    Bytes colours(256 * 256 * 3);
    ASSERT_EQ(std::fread(colours.data(), 1, colours.size(), file), colours.size());
    std::fclose(file);
    for (int k = 0; k < 65536; ++k) {
        for (int c = 0; c < 3; ++c) {
            // 8-bit levels keep their top six bits.
            ASSERT_EQ(TargetPalette[buffer[k] * 3 + c], colours[k * 3 + c] >> 2)
                << "pixel " << k << " channel " << c;
        }
    }
}

}  // namespace
