// The demo's default data set, made in code: pictures, palettes and the music as pure
// functions, and the six files they are written into. Everything is deterministic: fixed seeds,
// integer noise, no clock.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encode/anim_writer.h"
#include "s3m/s3m_writer.h"

namespace k5data {

using Palette = zr7::Palette;  // 256 x (red, green, blue), 6-bit levels
using Pixels = std::vector<uint8_t>;

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr int TextureSize = 256;
inline constexpr int TitleFrames = 40;

// Title animation ("epilli.zr7"): a three-armed spiral. Frame f is the spiral turned by f/120 of
// a turn; frame 40 is frame 0 again by the spiral's symmetry, not by wrapping f.
Pixels TitleFrame(int frame);
Palette TitleStreamPalette();

// Rotozoom scene: one palette for backdrop (1..127) and texture (128..255).
Palette DuskPalette();
Pixels Backdrop();     // 320 x 200, indices 0..127
Pixels Texture();      // 256 x 256, tiles with period 256; 0 is a hole
Pixels RevealOrder();  // 256 x 256, each of 0..127 on 512 texels
// The backdrop's caller bytes: left half then right half, each row from its right edge leftwards.
std::vector<uint8_t> MirroredHalves(const Pixels& frame);

// Palette-wave picture ("kroop.zr7").
Palette WavePalette();
Pixels WavePicture();  // 320 x 200, indices 1..255 (rows 0..35 a plain sky)

// The music ("gaggu.zr7").
s3m::Module Song();
inline constexpr int SongEndPosition = 11;  // the demo ends at the first poll of this position

struct PositionLevel {
    int position = 0;
    double seconds = 0;  // length of the position as played
    double peakDbfs = 0;
    double rmsDbfs = 0;
};
struct MixReport {
    std::vector<PositionLevel> positions;
    double secondsToEnd = 0;  // from the start to the first row of SongEndPosition
    double peakDbfs = 0;
};
// Renders the module as the kit plays it and measures every order position before the end.
bool MeasureMix(const std::vector<uint8_t>& moduleBytes, MixReport& report, std::string* error);
std::string FormatMixReport(const MixReport& report);

// The six files, in the order they are written.
struct DataFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::vector<uint8_t> TitleStream();
std::vector<uint8_t> BackdropStream();
std::vector<uint8_t> WaveStream();
std::vector<uint8_t> TexturePcx();
std::vector<uint8_t> RevealPcx();
std::vector<uint8_t> SongBytes();
std::vector<DataFile> DataSetFiles();

// Creates dir if needed and writes every file under a temporary name, then renames it. False
// with *error set to one line ("cannot write DIR/epilli.zr7: Permission denied").
bool WriteFiles(const std::string& dir, const std::vector<DataFile>& files, std::string* error);

// PNG previews into dir: every picture as raw indices and as the scenes show it.
bool WritePreviews(const std::string& dir, std::string* error);

}  // namespace k5data
