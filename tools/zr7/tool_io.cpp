// The tool's side of files: whole-file reads and writes, PNG pictures with 6-bit palettes, and
// the platform brought up offline so that the system's own readers can run.
#include "tool_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "media/anim.h"
#include "platform/host.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "render/palette.h"

namespace zr7 {
namespace {

constexpr size_t MaxReaderName = 79;

// 8-bit levels to the nearest 6-bit level, which DacLevelTo8Bit turns back into the same 8-bit
// level, so a decoded picture encodes to the same palette.
uint8_t To6Bit(uint8_t level) {
    return static_cast<uint8_t>((level * 63 + 127) / 255);
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path)) {
        throw ToolError(
            "cannot read " + path + ": " +
            (std::filesystem::is_directory(path) ? "Is a directory" : std::strerror(errno)));
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
    }
    if (!out) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
}

Picture ReadPicture(const std::string& path, int& width, int& height, bool anySize) {
    PalettedImage image;
    std::string error;
    if (!ReadPalettedPng(path, image, &error)) throw ToolError(path + ": " + error);
    if (!anySize && (image.width != width || image.height != height)) {
        throw ToolError(path + ": " + std::to_string(image.width) + "x" +
                        std::to_string(image.height) + ", not " + std::to_string(width) + "x" +
                        std::to_string(height));
    }
    width = image.width;
    height = image.height;
    Picture picture;
    picture.pixels = std::move(image.pixels);
    for (size_t i = 0; i < image.palette.size() && i < picture.palette6.size(); ++i) {
        picture.palette6[i] = To6Bit(image.palette[i]);
    }
    return picture;
}

Picture ReadPicture(const std::string& path, int width, int height) {
    return ReadPicture(path, width, height, false);
}

void WritePicture(const std::string& path, const uint8_t* pixels, int width, int height,
                  const uint8_t* palette6) {
    PalettedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    image.palette.resize(768);
    // The DAC keeps six bits of each level.
    for (int i = 0; i < 768; ++i) image.palette[i] = DacLevelTo8Bit[palette6[i] & 0x3F];
    std::string error;
    if (!WritePalettedPng(path, image, &error)) throw ToolError(error);
}

Segment StartSystem() {
    ResetPlatform();
    ResetAnimSlots();
    Segment segment = HeapAllocate(65535).segment;
    std::memset(SegmentBytes(segment), 0, 65536);
    std::memset(TargetPalette, 0, sizeof TargetPalette);
    return segment;
}

PString ReaderName(const std::string& path) {
    if (path.size() > MaxReaderName) {
        throw ToolError(path + ": longer than the " + std::to_string(MaxReaderName) +
                        " characters the system's readers take");
    }
    return PStr(path);
}

void CreateDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || !std::filesystem::is_directory(dir)) {
        throw ToolError("cannot create " + dir + ": " +
                        (error ? error.message() : std::string("Not a directory")));
    }
}

}  // namespace zr7
