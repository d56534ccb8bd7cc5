// Files, pictures and the system's readers as the zr7 commands use them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/png.h"

namespace zr7 {

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A paletted PNG of the given size; the palette as 256 entries of 6-bit levels.
struct Picture {
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> palette6{};
};
Picture ReadPicture(const std::string& path, int width, int height);  // exactly that size
// Any size when anySize is set; width and height are set to the picture's.
Picture ReadPicture(const std::string& path, int& width, int& height, bool anySize);
void WritePicture(const std::string& path, const uint8_t* pixels, int width, int height,
                  const uint8_t* palette6);

// The platform offline with one work buffer, cleared, and TargetPalette cleared.
Segment StartSystem();
// The name as the system's readers take it; a path they would cut is refused.
PString ReaderName(const std::string& path);
void CreateDirectory(const std::string& dir);

}  // namespace zr7
