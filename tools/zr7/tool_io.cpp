// The tool's side of files: whole-file reads and writes, PNG pictures with 6-bit palettes, and
// the platform brought up offline so that the system's own readers can run.
#include "tool_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/video.h"
#include "media/anim.h"
#include "media/anim_slots.h"
#include "render/palette.h"

namespace zr7 {
namespace {

// Files and paletted pictures pass between disk and memory here, and the platform is prepared for
// the system's readers. Failures in the file and picture helpers become a ToolError whose text
// main prints. Palettes are held with 6-bit levels in memory and 8-bit levels in PNG files, so
// they are converted on the way in and on the way out. StartSystem has to run before a reader is
// used, as it resets the state that readers work on.
constexpr size_t MaxReaderName = 79;

// 8-bit levels to the nearest 6-bit level, which DacLevelTo8Bit turns back into the same 8-bit
// level, so a decoded picture encodes to the same palette.
uint8_t To6Bit(uint8_t level) {
    // Adding 127, about half the divisor, rounds to the nearest level: 128 gives (8064 + 127) /
    // 255 = 32, and 255 gives 63.
    return static_cast<uint8_t>((level * 63 + 127) / 255);
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path, size_t limit, const std::string& what) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = fd < 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : errno;
        if (fd >= 0) close(fd);
        throw ToolError("cannot read " + path + ": " + std::strerror(error));
    }
    // A file larger than its format can be is refused before it is read; a pipe or a device
    // is read up to the same bound.
    auto too_large = [&] {
        close(fd);
        return ToolError(path + ": larger than " + std::to_string(limit) + " bytes, the most " +
                         what);
    };
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit) throw too_large();
    std::vector<uint8_t> bytes;
    if (S_ISREG(info.st_mode)) bytes.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            throw ToolError("cannot read " + path + ": " + std::strerror(error));
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<size_t>(got) > limit) throw too_large();
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (!WriteNamedFile(path, bytes.data(), bytes.size(), &error)) throw ToolError(error);
}

void WriteWholeFile(const OutputFolder& folder, const std::string& name,
                    const std::vector<uint8_t>& bytes) {
    std::string error;
    if (!WriteFileInFolder(folder, name, bytes.data(), bytes.size(), &error)) {
        throw ToolError(error);
    }
}

Picture ReadPicture(const std::string& path, int& width, int& height, bool anySize) {
    PalettedImage image;
    std::string error;
    if (!ReadPalettedPng(path, image, &error)) {
        // The reader's message may name the file itself.
        throw ToolError(error.rfind(path + ": ", 0) == 0 ? error : path + ": " + error);
    }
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

// Takes the size by value, so constants can be passed, and always insists on an exact match.
Picture ReadPicture(const std::string& path, int width, int height) {
    return ReadPicture(path, width, height, false);
}

namespace {
PalettedImage PictureImage(const uint8_t* pixels, int width, int height, const uint8_t* palette6) {
    PalettedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    image.palette.resize(768);
    // The DAC keeps six bits of each level.
    for (int i = 0; i < 768; ++i) image.palette[i] = DacLevelTo8Bit[palette6[i] & 0x3F];
    return image;
}
}  // namespace

void WritePicture(const std::string& path, const uint8_t* pixels, int width, int height,
                  const uint8_t* palette6) {
    std::string error;
    if (!WritePalettedPng(path, PictureImage(pixels, width, height, palette6), &error)) {
        throw ToolError(error);
    }
}

void WritePicture(const OutputFolder& folder, const std::string& name, const uint8_t* pixels,
                  int width, int height, const uint8_t* palette6) {
    std::string error;
    if (!WritePalettedPng(folder, name, PictureImage(pixels, width, height, palette6), &error)) {
        throw ToolError(error);
    }
}

Segment StartSystem() {
    ResetMachine();
    ResetAnimSlots();
    Segment segment = HeapAllocate(65535).segment;
    std::memset(SegmentBytes(segment), 0, 65536);
    std::memset(TargetPalette, 0, sizeof TargetPalette);
    return segment;
}

PString ReaderName(const std::string& path) {
    // A path of 79 characters passes and one of 80 is refused, before the name reaches a reader.
    if (path.size() > MaxReaderName) {
        throw ToolError(path + ": longer than the " + std::to_string(MaxReaderName) +
                        " characters the system's readers take");
    }
    return PStr(path);
}

void OpenFolder(OutputFolder& folder, const std::string& dir) {
    if (!folder.Open(dir)) throw ToolError(folder.Error());
}

}  // namespace zr7
