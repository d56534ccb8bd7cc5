// Sections of a stream by the rules of the reader, but on the file's bytes: a frame that would
// need bytes past the end does not count as a frame.
#include "stream_sections.h"

#include <cstdio>
#include <optional>

namespace zr7 {
namespace {

// A stream is split into adjoining sections by measuring its frames, without producing pixels.
// StreamSections takes the optional palette and then calls FrameAt at each new offset; FrameAt
// reads the header through a Bytes cursor, and the token counter for its type finds where the
// frame ends. A read past the end marks the cursor as cut, which voids that frame and leaves its
// bytes to the trailing section. DescribeSection turns a section into a line of text.
constexpr size_t PaletteBytes = 768;
constexpr int64_t FramePixelCount = 64000;

// A read cursor over the file, which must outlive it. Reading past the end returns 0 and sets cut,
// which is never cleared, so callers can do several reads and test once.
struct Bytes {
    const std::vector<uint8_t>& file;
    size_t at;
    bool cut = false;

    uint8_t Next() {
        if (at < file.size()) return file[at++];
        cut = true;
        return 0;
    }
    void Skip(size_t n) {
        // The position never exceeds the file size, so the subtraction can't wrap, whereas adding
        // n to the position first could.
        if (file.size() - at < n) cut = true;
        at = cut ? file.size() : at + n;
    }
};

// Pixels written by the tokens of one frame; nothing when the file ends inside them.
std::optional<int64_t> EscapeTokens(Bytes& in, uint8_t escape) {
    int64_t k = 0;
    while (k < FramePixelCount && !in.cut) {
        uint8_t b = in.Next();
        if (b != escape) {
            ++k;
            continue;
        }
        // Every further escape byte adds its own value to the run, and the first different byte
        // completes the length. With escape FFh, the bytes FF FF 0A 07 give 255 + 10 + 4 = 269
        // pixels.
        uint16_t count = 0;
        uint8_t length;
        // The test of cut matters for escape 0: the zeros returned past the end would match it
        // forever.
        while ((length = in.Next()) == escape && !in.cut)
            count = static_cast<uint16_t>(count + escape);
        uint8_t value = in.Next();
        // The sum is kept to 16 bits. Runs of other values get 4 extra pixels, but a run of the
        // escape value doesn't, so with escape 05h the bytes 05 01 05 stand for a single pixel of
        // 05h.
        k += static_cast<uint16_t>(count + length + (value != escape ? 4 : 0));
    }
    if (in.cut) return std::nullopt;
    return k;
}

// A byte below the threshold is one pixel; any other starts a run whose value is the next byte.
// With threshold C0h, C2 07 is 2 + 3 = 5 pixels, while C1 C5 is just one, since values at or above
// the threshold get no extra 3.
std::optional<int64_t> ThresholdTokens(Bytes& in, uint8_t threshold) {
    int64_t k = 0;
    while (k < FramePixelCount && !in.cut) {
        uint8_t b = in.Next();
        if (b < threshold) {
            ++k;
            continue;
        }
        uint8_t value = in.Next();
        k += b - threshold + (value < threshold ? 3 : 0);
    }
    if (in.cut) return std::nullopt;
    return k;
}

// Measures the frame at offset, or returns nothing if it is cut short or its type is above 9. The
// type is the fourth byte; the three before it are skipped unread.
std::optional<Section> FrameAt(const std::vector<uint8_t>& file, size_t offset) {
    Bytes in{file, offset};
    in.Skip(3);
    Section s;
    s.kind = SectionKind::Frame;
    s.offset = offset;
    s.frameType = in.Next();
    // A missing type byte reads as 0, which is a valid type, so cut has to be tested too.
    if (in.cut || s.frameType > 9) return std::nullopt;
    std::optional<int64_t> pixels;
    // Types 0 to 7 have a coding byte, followed in types 0, 1, 4 and 5 by a palette. The tokens of
    // a type 0 frame therefore start 3 + 1 + 1 + 768 = 773 bytes in.
    if (s.frameType <= 7) {
        uint8_t codingByte = in.Next();
        s.codingByte = codingByte;
        if (s.frameType <= 1 || s.frameType == 4 || s.frameType == 5) in.Skip(PaletteBytes);
        if (in.cut) return std::nullopt;
        pixels = s.frameType <= 3 ? EscapeTokens(in, codingByte) : ThresholdTokens(in, codingByte);
    } else {
        // Raw frames have no coding byte: type 9 takes 4 + 64000 = 64004 bytes, and type 8 takes
        // 768 more.
        if (s.frameType == 8) in.Skip(PaletteBytes);
        in.Skip(FramePixelCount);
        if (!in.cut) pixels = FramePixelCount;
    }
    if (!pixels) return std::nullopt;
    s.pixels = *pixels;
    s.bytes = in.at - offset;
    return s;
}

// The table is indexed by frame type, so its order must match the types FrameAt distinguishes.
const char* TypeName(uint8_t type) {
    static const char* const names[] = {"escape coding, row order, with palette",
                                        "escape coding, column order, with palette",
                                        "escape coding, row order",
                                        "escape coding, column order",
                                        "threshold coding, row order, with palette",
                                        "threshold coding, column order, with palette",
                                        "threshold coding, row order",
                                        "threshold coding, column order",
                                        "raw, with palette",
                                        "raw"};
    return type <= 9 ? names[type] : "no body";
}

}  // namespace

std::vector<Section> StreamSections(const std::vector<uint8_t>& file, bool paletteFirst,
                                    int maxFrames) {
    std::vector<Section> sections;
    size_t at = 0;
    // A file too short for a palette gets no palette section, and the frame walk starts at its
    // first byte.
    if (paletteFirst && file.size() >= PaletteBytes) {
        sections.push_back({SectionKind::Palette, 0, PaletteBytes});
        at = PaletteBytes;
    }
    // The counter starts at 0 and goes up, so the default of -1 never stops the loop, while 0
    // allows no frames at all.
    for (int frames = 0; at < file.size() && frames != maxFrames; ++frames) {
        std::optional<Section> frame = FrameAt(file, at);
        if (!frame) break;
        sections.push_back(*frame);
        at += frame->bytes;
    }
    // This covers a frame that couldn't be measured as well as everything after the maxFrames
    // limit.
    if (at < file.size()) sections.push_back({SectionKind::Trailing, at, file.size() - at});
    return sections;
}

std::string DescribeSection(const Section& s) {
    char line[200];
    switch (s.kind) {
        case SectionKind::Palette:
            std::snprintf(line, sizeof line, "%8zu  palette section, %zu bytes", s.offset, s.bytes);
            break;
        case SectionKind::Trailing:
            std::snprintf(line, sizeof line, "%8zu  trailing bytes, %zu bytes", s.offset, s.bytes);
            break;
        case SectionKind::Frame: {
            char coding[32] = "";
            // Raw frames keep the -1 and so show no coding byte.
            if (s.codingByte >= 0) {
                std::snprintf(coding, sizeof coding, ", %s %02Xh",
                              s.frameType <= 3 ? "escape byte" : "threshold byte", s.codingByte);
            }
            std::snprintf(line, sizeof line, "%8zu  frame type %u (%s)%s, %zu bytes", s.offset,
                          s.frameType, TypeName(s.frameType), coding, s.bytes);
            break;
        }
    }
    return line;
}

}  // namespace zr7
