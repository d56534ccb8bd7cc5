// Writes animation streams: palette sections, frames in whichever coding is smallest, and
// caller bytes. Shared by zr7 and kelvas5-data.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zr7 {

inline constexpr int FramePixels = 64000;
using Palette = std::array<uint8_t, 768>;  // 6-bit levels

enum class Coding { Escape, Threshold, Raw };

struct FrameChoice {
    Coding coding = Coding::Raw;
    bool columnOrder = false;
    bool withPalette = false;
    uint8_t codingByte = 0;  // escape or threshold byte
    uint8_t frameType = 9;
    size_t bytes = 0;  // whole section, header included
};

class AnimWriter {
public:
    // A palette section; it becomes the palette in force.
    void WritePalette(const Palette& palette);
    // A frame section. The palette goes with the frame when it differs from the one in force
    // or when forcePalette is set; then it is in force. Returns what was chosen.
    FrameChoice WriteFrame(const uint8_t* pixels, const Palette* palette = nullptr,
                           bool forcePalette = false);
    // Caller bytes, appended as they are.
    void WriteBytes(const uint8_t* bytes, size_t count);

    const std::vector<uint8_t>& bytes() const { return out_; }

private:
    std::vector<uint8_t> out_;
    std::optional<Palette> inForce_;
};

// The exact size and choice of the smallest coding of one frame (no palette considered).
FrameChoice ChooseCoding(const uint8_t* pixels);

// One frame section in the given coding, without a palette: header (frame type 2, 3, 6, 7 or
// 9), coding byte and tokens. Empty when the coding cannot write the frame (threshold FFh and
// a pixel FFh). For Coding::Raw the order and coding byte are ignored.
std::vector<uint8_t> EncodeFrame(const uint8_t* pixels, Coding coding, bool columnOrder,
                                 uint8_t codingByte);
// The size EncodeFrame's section would have, worked out without writing it; 0 when impossible.
size_t CodedFrameBytes(const uint8_t* pixels, Coding coding, bool columnOrder, uint8_t codingByte);

}  // namespace zr7
