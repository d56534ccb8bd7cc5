// pcx-decode through the system's own loader, and pcx-encode from a paletted PNG.
#include <cstdio>
#include <cstring>
#include <regex>

#include "commands.h"
#include "encode/pcx_writer.h"
#include "machine/memory.h"
#include "media/pcx.h"
#include "render/palette.h"
#include "tool_io.h"

namespace zr7 {

// PCX pictures are turned into PNG files or raw dumps, and paletted PNGs into PCX. Decoding checks
// the size, name and file first, then starts the system, runs LoadPcx on a cleared segment and
// writes out that buffer with TargetPalette. Encoding needs no system: it goes straight from
// ReadPicture to WritePcx.
int RunPcxDecode(const PcxDecodeOptions& options) {
    // Digits only: sscanf's %u would take "4294967297" as 1 and "-1" as 4294967295.
    static const std::regex shape("([0-9]{1,5})x([0-9]{1,5})");
    std::smatch parts;
    unsigned long width = 0, height = 0;
    // At most five digits match, so stoul can't overflow. Text that doesn't match leaves both
    // values 0, which the range test below refuses together with numbers such as 99999.
    if (std::regex_match(options.size, parts, shape)) {
        width = std::stoul(parts[1]);
        height = std::stoul(parts[2]);
    }
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
        throw ToolError("--size " + options.size +
                        ": expected WIDTHxHEIGHT, each from 1 to 65535, as 256x256");
    }
    // A PNG takes width * height bytes from the buffer, so 320x200 (64000) passes and 320x205
    // (65600) doesn't. A raw dump copies a fixed 65536 bytes whatever the size.
    if (!options.raw && width * height > 65536) {
        throw ToolError("--size " + options.size + ": more than the 64 KB of a work buffer");
    }
    PString name = ReaderName(options.file);
    // A missing or oversized file is named plainly, before the loader runs.
    ReadWholeFile(options.file, MaxPcxBytes, "a PCX of a 64 KB work buffer takes");

    Segment segment = StartSystem();
    // The range check above ensures that these casts to 16 bits lose nothing.
    LoadPcx(name, segment, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    const uint8_t* buffer = SegmentBytes(segment);
    if (options.raw) {
        std::vector<uint8_t> raw(65536 + sizeof TargetPalette);
        std::memcpy(raw.data(), buffer, 65536);
        std::memcpy(raw.data() + 65536, TargetPalette, sizeof TargetPalette);
        WriteWholeFile(options.out, raw);
    } else {
        WritePicture(options.out, buffer, static_cast<int>(width), static_cast<int>(height),
                     TargetPalette);
    }
    return 0;
}

int RunPcxEncode(const PcxEncodeOptions& options) {
    // With anySize true the starting values are ignored, and ReadPicture replaces them with the
    // PNG's own size.
    int width = 0, height = 0;
    Picture picture = ReadPicture(options.in, width, height, true);
    WriteWholeFile(options.out,
                   WritePcx(picture.pixels.data(), width, height, picture.palette6.data()));
    std::printf("%s: %dx%d\n", options.out.c_str(), width, height);
    return 0;
}

}  // namespace zr7
