// Frame sections: the four-byte header, then escape coding, threshold coding or raw pixels, in
// row or column order. The decoder reads straight from the slot's buffer and goes to the DOS
// read only when the buffer is used up, which is the byte-by-byte rule made fast.
#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/memory.h"
#include "media/anim.h"
#include "media/anim_slots.h"
#include "render/lanes.h"
#include "render/palette.h"

namespace {

constexpr int32_t FramePixels = 64000;
constexpr int32_t ColumnPixels = 200;
constexpr int32_t RowBytes = 320;
constexpr int32_t LongestRun = 65535;

// Runs are stored a whole splat at a time, rounded up; the bytes past the run are overwritten by
// the pixels after it or lie past the last pixel, where nothing reads them.
constexpr int32_t SplatBytes = 32;

// Both orders decode into a line of pixels, pixel k at byte k, and are then placed in the block.
// A stream in column order is far faster to decode into a line and transpose than down the
// columns. The last run may start at pixel 63999 and run 65535 long.
alignas(64) uint8_t Decoded[FramePixels + LongestRun + SplatBytes];

void PutRun(uint8_t* line, int32_t k, uint8_t value, uint32_t count) {
    uint8_t splat[SplatBytes];
    std::memset(splat, value, sizeof splat);
    std::memcpy(line + k, splat, sizeof splat);
    for (uint32_t done = SplatBytes; done < count; done += SplatBytes) {
        std::memcpy(line + k + done, splat, sizeof splat);
    }
}

// Notices a frame that cannot complete: past the end of the file, AnimStallReads reads with the
// pixel count standing still.
struct StallWatch {
    int32_t markPixels = -1;
    uint32_t markReads = 0;

    bool Stalled(int32_t k, uint32_t readsPastEnd) {
        if (k != markPixels) {
            markPixels = k;
            markReads = readsPastEnd;
            return false;
        }
        return readsPastEnd - markReads >= AnimStallReads;
    }
};

// The slot's buffer position held in locals, so that pixel stores cannot force it back to
// memory; Sync() hands it back to the slot.
struct Cursor {
    FileReader& reader;
    uint16_t position;
    uint16_t fill;

    explicit Cursor(FileReader& r) : reader(r), position(r.position), fill(r.fill) {}
    uint8_t Next() {
        if (position < fill) return reader.buffer[position++];
        reader.position = position;
        uint8_t byte = RefillAndRead(reader);
        position = reader.position;
        fill = reader.fill;
        return byte;
    }
    void Sync() { reader.position = position; }
    uint32_t ReadsPastEnd() const { return ::ReadsPastEnd(reader, position); }
};

void ReadPaletteSection(Cursor& in) {
    for (uint8_t& level : TargetPalette) level = in.Next();
}

// One token: count pixels of one value; a literal is a run of one, and a count of 0 writes
// nothing.
struct Token {
    uint8_t value;
    uint16_t count;
};

// Escape coding: a byte other than E is a literal; E, a length L and a value V are a run of L of
// V, 4 more if V is not E, and each further E before L adds E to the count, in 16 bits.
struct EscapeCoding {
    uint8_t escape;
    // The bytes a run reads after its first.
    static constexpr int RunTailBytes = 2;

    uint32_t Marks16(Lanes8x16 bytes) const { return LaneMask(bytes == escape); }
    // Run starts from the marks from a token start on: a mark may be a run's value, so each run
    // clears its own bytes from the rest.
    static uint64_t RunStarts(uint64_t marks) { return marks; }
    static uint64_t AfterRun(uint64_t starts, int at) {
        return starts & ((~uint64_t{0} << at) << 3);
    }
    // The run starting at p[0], whole in the buffer; false for a chain of escapes, which is taken
    // byte by byte.
    bool Run(const uint8_t* p, Token& run, int& bytes) const {
        if (p[1] == escape) return false;
        run = {p[2], static_cast<uint16_t>(p[1] + (p[2] != escape ? 4 : 0))};
        bytes = 3;
        return true;
    }
    // One token byte by byte; false when the frame stalls in a chain of escape bytes.
    bool Next(Cursor& in, StallWatch& watch, int32_t k, Token& token) const {
        uint8_t b = in.Next();
        if (b != escape) {
            token = {b, 1};
            return true;
        }
        uint16_t count = 0;
        uint8_t length;
        while ((length = in.Next()) == escape) {
            count = static_cast<uint16_t>(count + escape);
            if (watch.Stalled(k, in.ReadsPastEnd())) return false;
        }
        token.value = in.Next();
        token.count = static_cast<uint16_t>(count + length + (token.value != escape ? 4 : 0));
        return true;
    }
};

// Threshold coding: a byte below T is a literal; T + n and a value V are a run of n of V, 3 more
// if V is below T.
struct ThresholdCoding {
    uint8_t threshold;
    static constexpr int RunTailBytes = 1;

    uint32_t Marks16(Lanes8x16 bytes) const { return LaneMask(bytes >= threshold); }
    // In a block of marks that starts with a token, the first is a run, the second its value, the
    // third the next run and so on: the runs are the marks at an even distance from their block's
    // first mark. Adding 1 at each block that starts on an even bit carries through the whole
    // block, which picks those blocks out.
    static uint64_t RunStarts(uint64_t marks) {
        constexpr uint64_t EvenBits = 0x5555555555555555;
        const uint64_t blockStarts = marks & ~(marks << 1);
        const uint64_t evenBlocks = marks & ~(marks + (blockStarts & EvenBits));
        return (evenBlocks & EvenBits) | (marks & ~evenBlocks & ~EvenBits);
    }
    static uint64_t AfterRun(uint64_t starts, int) { return starts & (starts - 1); }
    bool Run(const uint8_t* p, Token& run, int& bytes) const {
        run = {p[1], static_cast<uint16_t>(p[0] - threshold + (p[1] < threshold ? 3 : 0))};
        bytes = 2;
        return true;
    }
    bool Next(Cursor& in, StallWatch&, int32_t, Token& token) const {
        uint8_t b = in.Next();
        if (b < threshold) {
            token = {b, 1};
            return true;
        }
        token.value = in.Next();
        token.count = static_cast<uint16_t>(b - threshold + (token.value < threshold ? 3 : 0));
        return true;
    }
};

// Bit i set where byte i of the 64 would start a run if a token started there.
template <typename Coding>
uint64_t RunMarks(const Coding& coding, const uint8_t* bytes) {
    uint64_t marks = 0;
    for (int i = 0; i < 4; ++i) {
        marks |= static_cast<uint64_t>(coding.Marks16(LoadLanes<Lanes8x16>(bytes + 16 * i)))
                 << (16 * i);
    }
    return marks;
}

// Copies count literals, 32 bytes at a time; the bytes past them are overwritten later or lie
// past the last pixel.
void PutLiterals(uint8_t* line, int32_t k, const uint8_t* from, int count) {
    std::memcpy(line + k, from, 32);
    for (int done = 32; done < count; done += 32) std::memcpy(line + k + done, from + done, 32);
}

// Below this many pixels, a literal stretch of a whole buffer and one run cannot reach the end of
// the frame.
constexpr int32_t BufferedPixelsBelow = FramePixels - FileBufferBytes - 259;

// The tokens that lie whole in the slot's buffer, from its position on. Literals and runs
// alternate in no pattern a branch predictor could learn, so rather than a test per byte, one
// pass over the buffer marks where runs may start and the literals between them are copied in
// blocks. Stops at a token that reaches past the buffer, a chain of escapes, or near the end of
// the frame, for the token-by-token path; false when the frame stalls.
template <typename Coding>
bool DecodeBuffered(Cursor& in, uint8_t* line, const Coding& coding, StallWatch& watch,
                    int32_t& k) {
    // A copy with room to read whole blocks past its end.
    alignas(16) uint8_t bytes[FileBufferBytes + 64];
    std::memcpy(bytes, in.reader.buffer, FileBufferBytes);
    const int end = in.fill;
    int at = in.position;
    for (int half = at & ~63; half < end; half += 64) {
        // A run that started in the half before may have taken the first byte of this one.
        uint64_t starts =
            Coding::RunStarts(RunMarks(coding, bytes + half) & (~uint64_t{0} << (at - half)));
        for (;;) {
            if (k >= BufferedPixelsBelow) {
                in.position = static_cast<uint16_t>(at);
                return true;
            }
            if (starts == 0) {
                const int literalEnd = std::min(half + 64, end);
                if (literalEnd > at) {
                    PutLiterals(line, k, bytes + at, literalEnd - at);
                    k += literalEnd - at;
                    at = literalEnd;
                }
                break;
            }
            const int next = half + std::countr_zero(starts);
            const int literalEnd = std::min(next, end);
            PutLiterals(line, k, bytes + at, literalEnd - at);
            k += literalEnd - at;
            at = literalEnd;
            Token run;
            int runBytes = 0;
            if (next + Coding::RunTailBytes >= end || !coding.Run(bytes + next, run, runBytes)) {
                in.position = static_cast<uint16_t>(at);
                return true;
            }
            at = next + runBytes;
            starts = Coding::AfterRun(starts, next - half);
            if (run.count == 0) {
                if (watch.Stalled(k, ReadsPastEnd(in.reader, static_cast<uint16_t>(at)))) {
                    in.position = static_cast<uint16_t>(at);
                    return false;
                }
                continue;
            }
            PutRun(line, k, run.value, run.count);
            k += run.count;
        }
    }
    in.position = static_cast<uint16_t>(at);
    return true;
}

// Decodes tokens into the line until 64000 pixels or a stall; returns the pixels reached, which
// a run past the end takes beyond 64000.
template <typename Coding>
int32_t DecodeTokens(Cursor& in, uint8_t* line, const Coding coding) {
    StallWatch watch;
    int32_t k = 0;
    while (k < FramePixels) {
        if (k < BufferedPixelsBelow && in.fill - in.position > Coding::RunTailBytes) {
            if (!DecodeBuffered(in, line, coding, watch, k)) break;
            if (k >= FramePixels) break;
        }
        Token token;
        if (!coding.Next(in, watch, k, token)) break;
        if (token.count == 0) {
            if (watch.Stalled(k, in.ReadsPastEnd())) break;
            continue;
        }
        PutRun(line, k, token.value, token.count);
        k += token.count;
    }
    return k;
}

// Row order: pixel k at offset k, taken in 16 bits, so pixels from 65536 on land again from
// offset 0.
void PlaceInRows(const uint8_t* line, int32_t reached, uint8_t* base) {
    const int32_t first = std::min<int32_t>(reached, 65536);
    std::memcpy(base, line, static_cast<size_t>(first));
    std::memcpy(base, line + first, static_cast<size_t>(reached - first));
}

// Column order: down each column, then on to the next. Past pixel 63999 the column number runs
// on to 320 and beyond, which lands one row lower on the left.
uint16_t ColumnOffset(int32_t k) {
    return static_cast<uint16_t>(k % ColumnPixels * RowBytes + k / ColumnPixels);
}

// Interleaves the low or the high halves of two vectors byte by byte.
Lanes8x16 InterleaveLow(Lanes8x16 a, Lanes8x16 b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
Lanes8x16 InterleaveHigh(Lanes8x16 a, Lanes8x16 b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                   31);
}

// Sixteen columns of sixteen pixels from the line into `rows` rows of the block. Each round of
// interleaving rotates the bits of (row, column) by one; four rounds swap them.
void TransposeTile(const uint8_t* columns, uint8_t* rowsOut, int rows) {
    Lanes8x16 v[16];
    for (int i = 0; i < 16; ++i) std::memcpy(&v[i], columns + i * ColumnPixels, sizeof v[i]);
    for (int round = 0; round < 4; ++round) {
        Lanes8x16 t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = InterleaveLow(v[i], v[i + 8]);
            t[2 * i + 1] = InterleaveHigh(v[i], v[i + 8]);
        }
        std::memcpy(v, t, sizeof v);
    }
    for (int j = 0; j < rows; ++j) std::memcpy(rowsOut + j * RowBytes, &v[j], sizeof v[j]);
}

// The 64000 pixels of a whole frame. The last tile of a column reads 8 bytes into the next
// column and keeps only its 8 rows.
void TransposeFrame(const uint8_t* line, uint8_t* base) {
    for (int32_t column = 0; column < RowBytes; column += 16) {
        for (int32_t row = 0; row < ColumnPixels; row += 16) {
            TransposeTile(line + column * ColumnPixels + row, base + row * RowBytes + column,
                          std::min<int32_t>(16, ColumnPixels - row));
        }
    }
}

void PlaceInColumns(const uint8_t* line, int32_t reached, uint8_t* base) {
    int32_t k = 0;
    if (reached >= FramePixels) {
        TransposeFrame(line, base);
        k = FramePixels;
    }
    // A frame that stalled writes only the pixels it reached; a run past the end writes on.
    for (; k < reached; ++k) base[ColumnOffset(k)] = line[k];
}

void DecodeRaw(Cursor& in, uint8_t* base) {
    int32_t offset = 0;
    while (offset < FramePixels) {
        if (in.position < in.fill) {
            int32_t n = std::min<int32_t>(in.fill - in.position, FramePixels - offset);
            std::memcpy(base + offset, in.reader.buffer + in.position, static_cast<size_t>(n));
            in.position = static_cast<uint16_t>(in.position + n);
            offset += n;
        } else {
            base[offset++] = in.Next();
        }
    }
}

}  // namespace

void ReadAnimFrame(Segment segment, uint16_t slot) {
    FileReader& reader = OpenSlotReader(slot);
    uint8_t* base = SegmentBytes(segment);
    Cursor in(reader);
    in.Next();
    in.Next();
    in.Next();
    uint8_t type = in.Next();
    if (type <= 7) {
        uint8_t coding = in.Next();
        if (type <= 1 || type == 4 || type == 5) ReadPaletteSection(in);
        const int32_t reached = type <= 3 ? DecodeTokens(in, Decoded, EscapeCoding{coding})
                                          : DecodeTokens(in, Decoded, ThresholdCoding{coding});
        if (type & 1) {
            PlaceInColumns(Decoded, reached, base);
        } else {
            PlaceInRows(Decoded, reached, base);
        }
    } else if (type <= 9) {
        if (type == 8) ReadPaletteSection(in);
        DecodeRaw(in, base);
    }
    in.Sync();
}
