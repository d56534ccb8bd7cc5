// PCX pictures, read front to back without looking at the header: the size comes from the
// caller, runs are written in full wherever they end, and the palette follows the marker byte.
#include "media/pcx.h"

#include "machine/memory.h"
#include "media/file_reader.h"
#include "render/palette.h"

namespace {

constexpr int PcxHeaderBytes = 128;
constexpr uint8_t RunFlag = 0xC0;

}  // namespace

// Sizes of 0 need no case of their own: the line loops run no times, and the header, marker and
// palette are read as always.
void LoadPcx(const PString& name, Segment segment, uint16_t bytesPerLine, uint16_t lines) {
    uint8_t* base = SegmentBytes(segment);
    FileReader reader;
    OpenReader(reader, name);
    for (int i = 0; i < PcxHeaderBytes; ++i) ReadFileByte(reader);

    uint16_t offset = 0;
    for (uint32_t line = 0; line < lines; ++line) {
        uint32_t lineCount = 0;
        while (lineCount < bytesPerLine) {
            uint8_t b = ReadFileByte(reader);
            if (b >= RunFlag) {
                uint8_t count = b & 0x3F;
                uint8_t value = ReadFileByte(reader);
                for (uint8_t i = 0; i < count; ++i) base[offset++] = value;
                lineCount += count;
            } else {
                base[offset++] = b;
                ++lineCount;
            }
        }
    }

    ReadFileByte(reader);  // the palette marker, whatever its value
    for (uint8_t& level : TargetPalette) level = ReadFileByte(reader) >> 2;
    CloseReader(reader);
}
