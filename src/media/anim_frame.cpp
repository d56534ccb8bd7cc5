// Frame sections: the four-byte header, then escape coding, threshold coding or raw pixels, in
// row or column order. The decoder reads straight from the slot's buffer and goes to the DOS
// read only when the buffer is used up, which is the byte-by-byte rule made fast.
#include <algorithm>
#include <cstring>

#include "machine/memory.h"
#include "media/anim.h"
#include "media/anim_slots.h"
#include "render/palette.h"

namespace {

constexpr int32_t FramePixels = 64000;
constexpr uint16_t RowBytes = 320;

// Row order: pixel k at offset k, taken in 16 bits.
struct RowOrder {
    uint8_t* base;

    void Pixel(int32_t k, uint8_t value) { base[static_cast<uint16_t>(k)] = value; }
    void Run(int32_t k, uint8_t value, uint16_t count) {
        uint16_t offset = static_cast<uint16_t>(k);
        uint32_t first = std::min<uint32_t>(count, 65536u - offset);
        std::memset(base + offset, value, first);
        std::memset(base, value, count - first);
    }
};

// Column order: down each column, then on to the next. Past pixel 63999 the column number runs
// on to 320 and beyond, which lands one row lower on the left.
struct ColumnOrder {
    uint8_t* base;
    uint16_t column = 0;
    uint16_t rowOffset = 0;

    void Pixel(int32_t, uint8_t value) {
        base[static_cast<uint16_t>(rowOffset + column)] = value;
        rowOffset = static_cast<uint16_t>(rowOffset + RowBytes);
        if (rowOffset == FramePixels) {
            rowOffset = 0;
            ++column;
        }
    }
    void Run(int32_t k, uint8_t value, uint16_t count) {
        for (uint32_t i = 0; i < count; ++i) Pixel(k, value);
    }
};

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

template <typename Placement>
void DecodeEscape(Cursor& in, Placement place, uint8_t escape) {
    StallWatch watch;
    int32_t k = 0;
    while (k < FramePixels) {
        uint8_t b = in.Next();
        if (b != escape) {
            place.Pixel(k, b);
            ++k;
            continue;
        }
        // Each escape byte after the first adds E to the count, in 16 bits.
        uint16_t count = 0;
        uint8_t length;
        while ((length = in.Next()) == escape) {
            count = static_cast<uint16_t>(count + escape);
            if (watch.Stalled(k, in.ReadsPastEnd())) return;
        }
        uint8_t value = in.Next();
        count = static_cast<uint16_t>(count + length + (value != escape ? 4 : 0));
        if (count == 0) {
            if (watch.Stalled(k, in.ReadsPastEnd())) return;
            continue;
        }
        place.Run(k, value, count);
        k += count;
    }
}

template <typename Placement>
void DecodeThreshold(Cursor& in, Placement place, uint8_t threshold) {
    StallWatch watch;
    int32_t k = 0;
    while (k < FramePixels) {
        uint8_t b = in.Next();
        if (b < threshold) {
            place.Pixel(k, b);
            ++k;
            continue;
        }
        uint8_t value = in.Next();
        uint16_t count = static_cast<uint16_t>(b - threshold + (value < threshold ? 3 : 0));
        if (count == 0) {
            if (watch.Stalled(k, in.ReadsPastEnd())) return;
            continue;
        }
        place.Run(k, value, count);
        k += count;
    }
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
    if (type <= 3) {
        uint8_t escape = in.Next();
        if (type <= 1) ReadPaletteSection(in);
        if (type & 1) {
            DecodeEscape(in, ColumnOrder{base}, escape);
        } else {
            DecodeEscape(in, RowOrder{base}, escape);
        }
    } else if (type <= 7) {
        uint8_t threshold = in.Next();
        if (type <= 5) ReadPaletteSection(in);
        if (type & 1) {
            DecodeThreshold(in, ColumnOrder{base}, threshold);
        } else {
            DecodeThreshold(in, RowOrder{base}, threshold);
        }
    } else if (type <= 9) {
        if (type == 8) ReadPaletteSection(in);
        DecodeRaw(in, base);
    }
    in.Sync();
}
