// Paletted PNG: indices and palette survive a round trip; lower depths read as indices; other
// kinds of PNG are refused with a message.
#include "hosts/capture/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "support/run_child.h"

namespace {

// Writes PNG files into a temporary directory that lasts for one test and reads them back as
// indices and palette. Pictures for the round trip and the truncation go through WritePalettedPng;
// WriteRaw calls libpng directly to make the low depths and the colour types that must be refused.
// Failures are judged by the false result and, in most cases, by the error text.
class Png : public testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("k5-png"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // A file written with libpng directly, in any colour type and depth.
    std::string WriteRaw(const char* name, int colour_type, int depth, int width,
                         const std::vector<uint8_t>& packed_row) {
        // The picture is one row high, so packed_row is all its pixel data. It must hold width
        // times bits per pixel, rounded up to whole bytes, because libpng reads that much from it.
        std::string path = dir_ + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_set_IHDR(png, info, width, 1, depth, colour_type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color colours[16];
        // Red is 16 times the index, so a colour read back shows which entry it came from.
        for (int i = 0; i < 16; ++i) colours[i] = {uint8_t(i * 16), uint8_t(i), 7};
        // A palette of 2, 4 or 16 entries for depths 1, 2 and 4; the array's 16 colours make 4 the
        // largest depth for a paletted file. It has to be set before png_write_info, which writes
        // it out.
        if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, colours, 1 << depth);
        png_write_info(png, info);
        png_write_row(png, packed_row.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return path;
    }
    std::string dir_;
};

TEST_F(Png, RoundTripKeepsIndicesAndPalette) {
    PalettedImage image;
    image.width = 320;
    image.height = 200;
    // 7 shares no factor with 256, so all 256 indices occur. A row advances the value by 2240,
    // which is 192 modulo 256, so neighbouring rows differ and a shifted or repeated row would
    // show.
    for (int i = 0; i < 64000; ++i) image.pixels.push_back(static_cast<uint8_t>(i * 7));
    for (int i = 0; i < 768; ++i) image.palette.push_back(static_cast<uint8_t>(255 - i));
    std::string error;
    ASSERT_TRUE(WritePalettedPng(dir_ + "/a.png", image, &error)) << error;
    // A successful write leaves no temporary file beside the picture.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/a.png.tmp"));
    PalettedImage back;
    ASSERT_TRUE(ReadPalettedPng(dir_ + "/a.png", back, &error)) << error;
    EXPECT_EQ(back.width, 320);
    EXPECT_EQ(back.height, 200);
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_EQ(back.palette, image.palette);
}

TEST_F(Png, LowerDepthsReadAsOneIndexPerPixel) {
    // Indices 1, 0, 3, 2 at 2 bits; 9, 4 at 4 bits; 1, 0, 1 at 1 bit.
    struct Case {
        int depth;
        int width;
        std::vector<uint8_t> row;
        std::vector<uint8_t> indices;
    };
    // The leftmost pixel sits in the highest bits: 0x4E is 01 00 11 10, read as 1, 0, 3, 2. At 1
    // bit and three pixels, the low five bits of 0xA0 are padding and must not become pixels.
    const Case cases[] = {
        {1, 3, {0xA0}, {1, 0, 1}},
        {2, 4, {0x4E}, {1, 0, 3, 2}},
        {4, 2, {0x94}, {9, 4}},
    };
    for (const Case& c : cases) {
        std::string path = WriteRaw("low.png", PNG_COLOR_TYPE_PALETTE, c.depth, c.width, c.row);
        PalettedImage image;
        std::string error;
        ASSERT_TRUE(ReadPalettedPng(path, image, &error)) << c.depth << ": " << error;
        EXPECT_EQ(image.pixels, c.indices) << c.depth;
        // Three bytes for each of the 2^depth entries: 6, 12 and 48.
        EXPECT_EQ(image.palette.size(), 3u << c.depth);
        EXPECT_EQ(image.palette[3], 16);  // entry 1's red
    }
}

TEST_F(Png, OtherKindsAreRefused) {
    std::string rgb = WriteRaw("rgb.png", PNG_COLOR_TYPE_RGB, 8, 1, {1, 2, 3});
    std::string grey = WriteRaw("grey.png", PNG_COLOR_TYPE_GRAY, 8, 1, {1});
    // Both are well-formed PNGs, so the colour type alone must cause the refusal. Grey at 8 bits
    // also has one byte per pixel and could otherwise pass for indices.
    for (const std::string& path : {rgb, grey}) {
        PalettedImage image;
        std::string error;
        EXPECT_FALSE(ReadPalettedPng(path, image, &error)) << path;
        EXPECT_NE(error.find("not a paletted PNG"), std::string::npos) << error;
    }
    std::FILE* text = std::fopen((dir_ + "/text.png").c_str(), "w");
    std::fputs("not a picture at all", text);
    std::fclose(text);
    PalettedImage image;
    std::string error;
    EXPECT_FALSE(ReadPalettedPng(dir_ + "/text.png", image, &error));
    EXPECT_FALSE(ReadPalettedPng(dir_ + "/missing.png", image, &error));
}

TEST_F(Png, TruncatedFileIsAnErrorNotACrash) {
    PalettedImage image;
    image.width = 64;
    image.height = 64;
    image.pixels.assign(64 * 64, 3);
    image.palette.assign(768, 1);
    std::string error;
    ASSERT_TRUE(WritePalettedPng(dir_ + "/t.png", image, &error));
    // The signature and the header chunk take 33 bytes, so the file still begins as a PNG, but 60
    // bytes cannot hold the 768-byte palette.
    std::filesystem::resize_file(dir_ + "/t.png", 60);
    PalettedImage back;
    EXPECT_FALSE(ReadPalettedPng(dir_ + "/t.png", back, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Png, UnwritablePathIsAnError) {
    PalettedImage image;
    image.width = 1;
    image.height = 1;
    image.pixels = {0};
    image.palette = {0, 0, 0};
    std::string error;
    // The parent directories do not exist and the writer is not expected to create them.
    EXPECT_FALSE(WritePalettedPng(dir_ + "/no/such/dir/a.png", image, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
}

}  // namespace
