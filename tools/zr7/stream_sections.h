// The sections of an animation stream as they lie in the file, for listing and counting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zr7 {

enum class SectionKind { Palette, Frame, Trailing };

struct Section {
    SectionKind kind = SectionKind::Trailing;
    size_t offset = 0;
    size_t bytes = 0;
    uint8_t frameType = 0;
    int codingByte = -1;  // escape or threshold byte; -1 for raw frames
    int64_t pixels = 0;   // pixels the frame's tokens write
};

// Walks the file as the reader would: a palette section first if asked, then frame sections up
// to the end of the file. What is left, a frame cut short by the end or a frame type above 9
// included, is one trailing section. With maxFrames >= 0 the frames stop after that many, as
// a caller that reads its own bytes after them sees the file.
std::vector<Section> StreamSections(const std::vector<uint8_t>& file, bool paletteFirst,
                                    int maxFrames = -1);

std::string DescribeSection(const Section& section);

}  // namespace zr7
