// The stream writer: every frame is costed exactly in both codings with every escape and
// threshold byte, in row and in column order, and written in the smallest of them or raw.
#include "encode/anim_writer.h"

#include <algorithm>

namespace zr7 {
namespace {

constexpr int Rows = 200;
constexpr int RowBytes = 320;
constexpr int HeaderBytes = 4;
// Bigger than any real frame cost, yet 64000 such runs add up to less than 2^56, so a 64-bit total
// cannot wrap.
constexpr uint64_t Impossible = uint64_t{1} << 40;  // per run: the coding cannot write it

// The pixels in the order the decoder places them.
std::vector<uint8_t> Sequence(const uint8_t* pixels, bool columnOrder) {
    std::vector<uint8_t> seq(pixels, pixels + FramePixels);
    if (columnOrder) {
        // Step k reads row k % 200 of column k / 200: k = 201 gives row 1 of column 1, offset 321.
        for (int k = 0; k < FramePixels; ++k) seq[k] = pixels[(k % Rows) * RowBytes + k / Rows];
    }
    return seq;
}

struct Run {
    uint8_t value;
    uint32_t length;
};

// Neighbouring runs always differ in value. The sequence is flat, so a run carries on past the end
// of a row or column, up to 64000 pixels.
std::vector<Run> Runs(const std::vector<uint8_t>& seq) {
    std::vector<Run> runs;
    for (size_t i = 0; i < seq.size();) {
        size_t j = i + 1;
        while (j < seq.size() && seq[j] == seq[i]) ++j;
        runs.push_back({seq[i], static_cast<uint32_t>(j - i)});
        i = j;
    }
    return runs;
}

// Distinct (value, length) runs and how often each occurs: the cost of a coding depends on
// nothing else, so 256 candidate bytes are costed over a few thousand classes at most.
struct RunClass {
    Run run;
    uint64_t times;
};

std::vector<RunClass> RunClasses(const std::vector<Run>& runs) {
    // Short runs are counted in a table, the few long ones sorted.
    constexpr uint32_t Short = 64;
    std::vector<uint64_t> shortCounts(256 * Short, 0);
    std::vector<uint64_t> longKeys;
    for (const Run& r : runs) {
        if (r.length < Short) {
            // Value 5 with length 10 counts in slot 5 * 64 + 10 = 330, split again below as 330 /
            // 64 and 330 % 64. A length of 64 would land in the next value's slots.
            ++shortCounts[r.value * Short + r.length];
        } else {
            longKeys.push_back(uint64_t{r.value} << 32 | r.length);
        }
    }
    std::vector<RunClass> classes;
    for (uint32_t i = 0; i < shortCounts.size(); ++i) {
        if (shortCounts[i] != 0) {
            classes.push_back({{static_cast<uint8_t>(i / Short), i % Short}, shortCounts[i]});
        }
    }
    std::sort(longKeys.begin(), longKeys.end());
    for (size_t i = 0; i < longKeys.size();) {
        size_t j = i;
        while (j < longKeys.size() && longKeys[j] == longKeys[i]) ++j;
        classes.push_back({{static_cast<uint8_t>(longKeys[i] >> 32),
                            static_cast<uint32_t>(longKeys[i] & 0xFFFFFFFF)},
                           j - i});
        i = j;
    }
    return classes;
}

uint32_t CeilDiv(uint32_t a, uint32_t b) {
    return (a + b - 1) / b;
}

// With E = 0 the escape bytes after the first add nothing, so a token carries at most 255
// pixels of value 0 (length byte 1..255) or 259 of any other value (length + 4).
constexpr uint32_t ZeroEscapeMaxOfZero = 255;
constexpr uint32_t ZeroEscapeMaxOfOther = 259;

// Has to match PutEscapeRun byte for byte, since reported sizes come from here and the written
// tokens from there. With escape 200, a run of 450 pixels of another value costs 3 + 446 / 200 = 5
// bytes.
uint64_t EscapeRunBytes(Run r, uint8_t escape) {
    if (escape == 0) {
        if (r.value == 0) return 3 * CeilDiv(r.length, ZeroEscapeMaxOfZero);
        // Four pixels would need length byte 0, which is the escape itself, so coding starts at 5.
        if (r.length < 5) return r.length;
        return 3 * CeilDiv(r.length, ZeroEscapeMaxOfOther);
    }
    if (r.value == escape) return 3 + r.length / escape;
    if (r.length < 4) return r.length;
    return 3 + (r.length - 4) / escape;
}

// Has to match PutThresholdRun in the same way. With threshold 200, 60 pixels of value 10 take one
// full token of 58 and two literals, 4 bytes; 60 pixels of value 210 take tokens of 55 and 5, also
// 4 bytes.
uint64_t ThresholdRunBytes(Run r, uint8_t threshold) {
    if (r.value < threshold) {
        uint32_t most = 258u - threshold;  // B = FFh
        uint32_t rest = r.length % most;
        return 2 * (r.length / most) + (rest >= 3 ? 2 : rest);
    }
    // A value at or above the threshold would read as a length byte, so it cannot stand alone:
    // even one pixel costs two bytes, and threshold 255 leaves no length to count with.
    uint32_t most = 255u - threshold;
    if (most == 0) return Impossible;
    return 2 * uint64_t{CeilDiv(r.length, most)};
}

void PutEscapeRun(std::vector<uint8_t>& out, Run r, uint8_t escape) {
    if (escape == 0) {
        uint32_t most = r.value == 0 ? ZeroEscapeMaxOfZero : ZeroEscapeMaxOfOther;
        if (r.value != 0 && r.length < 5) {
            out.insert(out.end(), r.length, r.value);
            return;
        }
        uint32_t left = r.length;
        while (left > 0) {
            // A run of 260 is split as 255 + 5 rather than 259 + 1. The shift never adds a token,
            // so CeilDiv in EscapeRunBytes still gives the right count.
            uint32_t take = std::min(left, most);
            // Leave the last token of another value at least 5 pixels (its length byte >= 1).
            if (r.value != 0 && left > take && left - take < 5) take = left - 5;
            uint8_t length = static_cast<uint8_t>(r.value == 0 ? take : take - 4);
            out.insert(out.end(), {0, length, r.value});
            left -= take;
        }
        return;
    }
    if (r.value != escape && r.length < 4) {
        out.insert(out.end(), r.length, r.value);
        return;
    }
    // A pixel equal to the escape byte needs a token even when alone, so its count starts at 0;
    // other values start at 4, their shortest coded run.
    uint32_t counted = r.value == escape ? r.length : r.length - 4;
    // Each escape after the first stands for as many pixels as its value. The remainder byte is
    // always smaller than the escape, so it cannot pass for another one: 446 with escape 200 gives
    // three escapes, then 46.
    out.insert(out.end(), 1 + counted / escape, escape);
    out.push_back(static_cast<uint8_t>(counted % escape));
    out.push_back(r.value);
}

void PutThresholdRun(std::vector<uint8_t>& out, Run r, uint8_t threshold) {
    if (r.value < threshold) {
        uint32_t most = 258u - threshold;
        uint32_t left = r.length;
        for (; left >= most; left -= most) out.insert(out.end(), {0xFF, r.value});
        if (left >= 3) {
            // The threshold itself as length byte means 3 pixels; one or two are no longer as
            // plain literals.
            out.insert(out.end(), {static_cast<uint8_t>(threshold + left - 3), r.value});
        } else {
            out.insert(out.end(), left, r.value);
        }
        return;
    }
    // The threshold must be below 255 here, or take would be 0 and the loop would not end.
    // EncodeFrame turns such a frame down first, and in ChooseCoding its cost loses to raw.
    uint32_t most = 255u - threshold;
    for (uint32_t left = r.length; left > 0;) {
        uint32_t take = std::min(left, most);
        out.insert(out.end(), {static_cast<uint8_t>(threshold + take), r.value});
        left -= take;
    }
}

struct Candidate {
    Coding coding;
    bool columnOrder;
    uint8_t codingByte;
    uint64_t tokenBytes;
};

// Column order adds 1 to a coded type, and leaving out the palette adds 2. Raw has no order, so
// there the palette alone decides.
uint8_t FrameType(Coding coding, bool columnOrder, bool withPalette) {
    switch (coding) {
        case Coding::Escape:
            return static_cast<uint8_t>((withPalette ? 0 : 2) + columnOrder);
        case Coding::Threshold:
            return static_cast<uint8_t>((withPalette ? 4 : 6) + columnOrder);
        case Coding::Raw:
            break;
    }
    return withPalette ? 8 : 9;
}

// The cost of every candidate byte of one coding over the run classes of one order.
uint64_t TokenBytes(const std::vector<RunClass>& classes, Coding coding, uint8_t codingByte) {
    uint64_t tokens = 0;
    for (const RunClass& c : classes) {
        uint64_t one = coding == Coding::Escape ? EscapeRunBytes(c.run, codingByte)
                                                : ThresholdRunBytes(c.run, codingByte);
        tokens += one * c.times;
    }
    return tokens;
}

void PutTokens(std::vector<uint8_t>& out, const uint8_t* pixels, Coding coding, bool columnOrder,
               uint8_t codingByte) {
    for (const Run& r : Runs(Sequence(pixels, columnOrder))) {
        if (coding == Coding::Escape) {
            PutEscapeRun(out, r, codingByte);
        } else {
            PutThresholdRun(out, r, codingByte);
        }
    }
}

}  // namespace

FrameChoice ChooseCoding(const uint8_t* pixels) {
    Candidate best{Coding::Raw, false, 0, FramePixels};
    for (bool columnOrder : {false, true}) {
        // Built once per order, the classes serve all 512 candidates.
        std::vector<RunClass> classes = RunClasses(Runs(Sequence(pixels, columnOrder)));
        for (Coding coding : {Coding::Escape, Coding::Threshold}) {
            for (int byte = 0; byte < 256; ++byte) {
                // The strict comparison keeps the first of equals: raw, then row order, then
                // escape coding, then the lower byte. To beat raw, tokens may take at most 63998
                // bytes, as 63999 plus the coding byte only ties.
                uint64_t tokens = TokenBytes(classes, coding, static_cast<uint8_t>(byte));
                // The coding byte makes a coded frame one byte longer than its tokens.
                if (tokens + 1 < best.tokenBytes + (best.coding == Coding::Raw ? 0 : 1)) {
                    best = {coding, columnOrder, static_cast<uint8_t>(byte), tokens};
                }
            }
        }
    }
    FrameChoice choice;
    choice.coding = best.coding;
    choice.columnOrder = best.columnOrder;
    choice.codingByte = best.codingByte;
    choice.frameType = FrameType(best.coding, best.columnOrder, false);
    choice.bytes = HeaderBytes + best.tokenBytes + (best.coding == Coding::Raw ? 0 : 1);
    return choice;
}

size_t CodedFrameBytes(const uint8_t* pixels, Coding coding, bool columnOrder, uint8_t codingByte) {
    if (coding == Coding::Raw) return HeaderBytes + FramePixels;
    uint64_t tokens =
        TokenBytes(RunClasses(Runs(Sequence(pixels, columnOrder))), coding, codingByte);
    return tokens >= Impossible ? 0 : HeaderBytes + 1 + tokens;
}

std::vector<uint8_t> EncodeFrame(const uint8_t* pixels, Coding coding, bool columnOrder,
                                 uint8_t codingByte) {
    if (coding == Coding::Raw) columnOrder = false;
    std::vector<uint8_t> out{0, 0, 0, FrameType(coding, columnOrder, false)};
    if (coding == Coding::Raw) {
        out.insert(out.end(), pixels, pixels + FramePixels);
        return out;
    }
    if (coding == Coding::Threshold && codingByte == 0xFF &&
        std::find(pixels, pixels + FramePixels, 0xFF) != pixels + FramePixels) {
        return {};
    }
    out.push_back(codingByte);
    PutTokens(out, pixels, coding, columnOrder, codingByte);
    return out;
}

void AnimWriter::WritePalette(const Palette& palette) {
    out_.insert(out_.end(), palette.begin(), palette.end());
    inForce_ = palette;
}

FrameChoice AnimWriter::WriteFrame(const uint8_t* pixels, const Palette* palette,
                                   bool forcePalette) {
    FrameChoice choice = ChooseCoding(pixels);
    // Palettes are compared by content, so another object with the same levels is not written
    // again. The first palette given goes out if none is in force yet; with a null palette,
    // forcePalette has no effect.
    choice.withPalette = palette != nullptr && (forcePalette || !inForce_ || *inForce_ != *palette);
    // ChooseCoding reckons without a palette, so type and size are corrected here. The palette
    // costs the same in every coding and cannot change which is smallest.
    choice.frameType = FrameType(choice.coding, choice.columnOrder, choice.withPalette);
    if (choice.withPalette) choice.bytes += palette->size();

    out_.insert(out_.end(), {0, 0, 0, choice.frameType});
    if (choice.coding != Coding::Raw) out_.push_back(choice.codingByte);
    // The palette follows the coding byte, so it sits before the tokens in every type.
    if (choice.withPalette) {
        out_.insert(out_.end(), palette->begin(), palette->end());
        inForce_ = *palette;
    }
    if (choice.coding == Coding::Raw) {
        out_.insert(out_.end(), pixels, pixels + FramePixels);
    } else {
        PutTokens(out_, pixels, choice.coding, choice.columnOrder, choice.codingByte);
    }
    return choice;
}

void AnimWriter::WriteBytes(const uint8_t* bytes, size_t count) {
    out_.insert(out_.end(), bytes, bytes + count);
}

}  // namespace zr7
