// Files, pictures and the system's readers as the zr7 commands use them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/shared/native/png.h"
#include "machine/dos.h"

namespace zr7 {

// At most `limit` bytes; a larger file is refused as more than "the most " + what.
std::vector<uint8_t> ReadWholeFile(const std::string& path, size_t limit,
                                   const std::string& what);
// The largest stream zr7 takes: a thousand raw frames with palettes, about 64 MB.
inline constexpr size_t MaxStreamBytes = 1000 * (1 + 64000 + 768) + 1024;
inline constexpr const char* StreamWhat = "zr7 reads of a stream";
// A PCX of the 64 KB work buffer: header, every byte as a run of one, the palette.
inline constexpr size_t MaxPcxBytes = 128 + 2 * 65536 + 769;
// Written by the rules of output_file.h: a path the user named, or a name in a folder.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteWholeFile(const OutputFolder& folder, const std::string& name,
                    const std::vector<uint8_t>& bytes);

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
void WritePicture(const OutputFolder& folder, const std::string& name, const uint8_t* pixels,
                  int width, int height, const uint8_t* palette6);

// The platform offline with one work buffer, cleared, and TargetPalette cleared.
Segment StartSystem();
// The name as the system's readers take it; a path they would cut is refused.
PString ReaderName(const std::string& path);
// Opens (creating it when missing) a folder zr7 fills with files of its own naming.
void OpenFolder(OutputFolder& folder, const std::string& dir);

}  // namespace zr7
