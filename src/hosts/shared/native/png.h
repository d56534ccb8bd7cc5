// 8-bit paletted PNG in and out (libpng), indices kept as they are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/output_file.h"

struct PalettedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width x height indices, row by row
    std::vector<uint8_t> palette;  // 8-bit red, green, blue per entry (up to 256 entries)
};

// The PNG file's bytes. False with *error set when the picture is not a paletted one.
bool EncodePalettedPng(const PalettedImage& image, std::vector<uint8_t>& png, std::string* error);
// Writes a whole PNG file by the rules of output_file.h: at a path the user named, or as NAME
// in a folder the program fills. False with *error set on failure.
bool WritePalettedPng(const std::string& path, const PalettedImage& image, std::string* error);
bool WritePalettedPng(const OutputFolder& folder, const std::string& name,
                      const PalettedImage& image, std::string* error);
// Reads an 8-bit (or lower depth) paletted PNG; false with *error set for any other kind.
bool ReadPalettedPng(const std::string& path, PalettedImage& image, std::string* error);
