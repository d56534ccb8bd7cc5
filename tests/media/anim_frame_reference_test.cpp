// The frame decoder against the token-by-token decoder it replaces, kept here as the reference:
// the data set's streams, and random streams in every frame type that stall, end inside a frame,
// run past pixel 63999 and wrap at 65536, with coding bytes at the edges (0, 1Ah, FFh). Both read
// the same file; the block, the palette and the reader's state after the frame must agree.
#include <algorithm>
#include <cstring>
#include <random>

#include "data/dataset.h"
#include "media/anim_slots.h"
#include "media/file_reader.h"
#include "media/media_fixture.h"

namespace {

struct ReferenceCursor {
    FileReader& reader;
    uint8_t Next() { return ReadFileByte(reader); }
    // The leading :: picks the free function; without it the member's own name would hide that
    // one.
    uint32_t ReadsPastEnd() const { return ::ReadsPastEnd(reader, reader.position); }
};

// Pixel k lies at offset k. The 16-bit cast wraps offsets inside the 64 KB block, so a run that
// reaches 65536 goes on at byte 0.
struct RowOrder {
    uint8_t* base;
    void Pixel(int32_t k, uint8_t value) { base[static_cast<uint16_t>(k)] = value; }
    void Run(int32_t k, uint8_t value, uint16_t count) {
        for (uint32_t i = 0; i < count; ++i) base[static_cast<uint16_t>(k + i)] = value;
    }
};

// Walks down the columns with its own position and ignores k, so it must be given the pixels one
// by one and in order. Past the last column it does not stop: column 320 of row 0 is byte 320, the
// start of row 1.
struct ColumnOrder {
    uint8_t* base;
    uint16_t column = 0;
    uint16_t rowOffset = 0;
    void Pixel(int32_t, uint8_t value) {
        base[static_cast<uint16_t>(rowOffset + column)] = value;
        rowOffset = static_cast<uint16_t>(rowOffset + 320);
        // 64000 is 200 rows of 320, one row below the picture, so the next pixel starts a new
        // column at the top.
        if (rowOffset == 64000) {
            rowOffset = 0;
            ++column;
        }
    }
    void Run(int32_t k, uint8_t value, uint16_t count) {
        for (uint32_t i = 0; i < count; ++i) Pixel(k, value);
    }
};

// Ends a frame that can no longer grow. Past the end of the file the reader supplies bytes
// forever, so a decoder that keeps meeting tokens without pixels would never finish. The first
// check at a pixel count notes the reads past the end; later checks at the same count report a
// stall once AnimStallReads more have been made.
struct StallWatch {
    // No pixel count is -1, so the first check sets the mark even at pixel 0.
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

// A byte other than the escape is one pixel. An escape starts a run: further escapes add their own
// value to the count, then come a length and a pixel value. With escape F0h, the bytes F0 F0 F0 10
// 07 give 2 * 240 + 16 + 4 = 500 pixels of 07h.
template <typename Placement>
void ReferenceEscape(ReferenceCursor& in, Placement place, uint8_t escape) {
    StallWatch watch;
    int32_t k = 0;
    while (k < 64000) {
        uint8_t b = in.Next();
        if (b != escape) {
            place.Pixel(k++, b);
            continue;
        }
        uint16_t count = 0;
        uint8_t length;
        while ((length = in.Next()) == escape) {
            count = static_cast<uint16_t>(count + escape);
            // The check is needed inside this loop: if the escape is 1Ah, the bytes past the end
            // are all escapes and the loop would not end by itself.
            if (watch.Stalled(k, in.ReadsPastEnd())) return;
        }
        uint8_t value = in.Next();
        // Runs of ordinary values are stored four short. A run of the escape value itself is
        // stored exactly, since that is the only way to write it even once: F0 01 F0 is one pixel
        // of F0h.
        count = static_cast<uint16_t>(count + length + (value != escape ? 4 : 0));
        if (count == 0) {
            if (watch.Stalled(k, in.ReadsPastEnd())) return;
            continue;
        }
        // The run is not cut at 64000; pixels beyond the frame are still placed, and the outer
        // loop ends afterwards.
        place.Run(k, value, count);
        k += count;
    }
}

// A byte below the threshold is a pixel; any other holds a run length above the threshold and is
// followed by the value. Values below the threshold get three more. With C0h, C5 07 gives 5 + 3 =
// 8 pixels, while C1 D0 gives one.
template <typename Placement>
void ReferenceThreshold(ReferenceCursor& in, Placement place, uint8_t threshold) {
    StallWatch watch;
    int32_t k = 0;
    while (k < 64000) {
        uint8_t b = in.Next();
        if (b < threshold) {
            place.Pixel(k++, b);
            continue;
        }
        uint8_t value = in.Next();
        uint16_t count = static_cast<uint16_t>(b - threshold + (value < threshold ? 3 : 0));
        // Happens when the run byte equals the threshold and the value is not below it. Past the
        // end with threshold 1Ah every pair is like this, hence the stall check.
        if (count == 0) {
            if (watch.Stalled(k, in.ReadsPastEnd())) return;
            continue;
        }
        place.Run(k, value, count);
        k += count;
    }
}

// Reads one frame: three skipped bytes, the type, then for types 0 to 7 a coding byte, which comes
// before any palette. Types 0 to 3 use escapes and 4 to 7 a threshold, odd ones in column order.
// Types 8 and 9 are 64000 plain pixels, and higher types end after the header.
void ReferenceFrame(FileReader& reader, uint8_t* base) {
    ReferenceCursor in{reader};
    for (int i = 0; i < 3; ++i) in.Next();
    const uint8_t type = in.Next();
    const auto palette = [&] {
        for (uint8_t& level : TargetPalette) level = in.Next();
    };
    if (type <= 7) {
        const uint8_t coding = in.Next();
        if (type <= 1 || type == 4 || type == 5) palette();
        if (type <= 3) {
            if (type & 1)
                ReferenceEscape(in, ColumnOrder{base}, coding);
            else
                ReferenceEscape(in, RowOrder{base}, coding);
        } else {
            if (type & 1)
                ReferenceThreshold(in, ColumnOrder{base}, coding);
            else
                ReferenceThreshold(in, RowOrder{base}, coding);
        }
    } else if (type <= 9) {
        if (type == 8) palette();
        for (int k = 0; k < 64000; ++k) base[k] = in.Next();
    }
}

class ReferenceDecodeTest : public MediaTest {
protected:
    // Decodes `frames` frames of the stream with both decoders, each into a block that starts
    // as the same pattern, and compares everything after each frame.
    void Compare(const Bytes& stream, int frames, const std::string& what) {
        const std::string path = WriteFile("stream.zr7", stream);
        OpenAnim(PStr(path), 1);
        FileReader reference;
        OpenReader(reference, PStr(path));
        std::vector<uint8_t> expected(65536);
        // Both blocks start with the same varied pattern, so a byte that only one decoder writes
        // shows up, also beyond the 64000 pixels.
        for (int k = 0; k < 65536; ++k) expected[k] = buffer[k] = static_cast<uint8_t>(k * 7);
        for (int f = 0; f < frames; ++f) {
            std::fill_n(TargetPalette, 768, 0x3F);
            ReferenceFrame(reference, expected.data());
            uint8_t expectedPalette[768];
            std::memcpy(expectedPalette, TargetPalette, sizeof expectedPalette);
            // Both decoders write to the same TargetPalette. The reference result is saved and the
            // palette filled again, or a decoder that wrongly left it alone would appear to agree.
            std::fill_n(TargetPalette, 768, 0x3F);
            ReadAnimFrame(segment, 1);
            const FileReader& reader = AnimSlot[1].reader;
            ASSERT_EQ(std::memcmp(buffer, expected.data(), 65536), 0) << what << " frame " << f;
            ASSERT_EQ(std::memcmp(TargetPalette, expectedPalette, 768), 0) << what;
            ASSERT_EQ(reader.position, reference.position) << what << " frame " << f;
            ASSERT_EQ(reader.fill, reference.fill) << what;
            ASSERT_EQ(reader.ended, reference.ended) << what;
            ASSERT_EQ(reader.bytesPastEnd, reference.bytesPastEnd) << what;
            // The buffered bytes are compared too, so both readers must have refilled at the same
            // points of the file.
            ASSERT_EQ(std::memcmp(reader.buffer, reference.buffer, FileBufferBytes), 0) << what;
        }
        CloseReader(reference);
        CloseAnim(1);
    }
};

TEST_F(ReferenceDecodeTest, DataSetStreamsDecodeAsBefore) {
    Bytes title = k5data::TitleStream();
    title.erase(title.begin(), title.begin() + 768);  // the stream's own palette, read apart
    Compare(title, k5data::TitleFrames, "title stream");
    Compare(k5data::BackdropStream(), 2, "backdrop stream");
    Compare(k5data::WaveStream(), 1, "wave picture");
}

// Bodies of random bytes, cut anywhere: uniform, or with one byte in three the coding byte (runs
// and chains of escapes), or runs made long with high run bytes.
TEST_F(ReferenceDecodeTest, RandomStreamsDecodeAsBefore) {
    std::mt19937 random(2024);
    const uint8_t codings[] = {0x00, 0x01, 0x1A, 0x7F, 0xC0, 0xF0, 0xFE, 0xFF};
    for (int c = 0; c < 120; ++c) {
        // The first 64 cases pair each type with each coding byte once, in style 0; later ones
        // repeat pairs in style 1. Case 77 has type 5, coding byte 01h and style 1.
        const uint8_t type = static_cast<uint8_t>(c % 8);
        const uint8_t coding = codings[c / 8 % 8];
        const int style = c / 64;
        Bytes stream = {0, 0, 0, type, coding};
        // A length of five or less leaves only the header and the coding byte, so the whole body
        // is read past the end.
        const size_t length = random() % 90000;
        while (stream.size() < length) {
            uint8_t b = static_cast<uint8_t>(random());
            if (style == 1 && random() % 3 == 0) b = coding;
            if (style == 0 && random() % 5 == 0) b = static_cast<uint8_t>(0xF0 | b);
            stream.push_back(b);
        }
        Compare(stream, 2, "random stream " + std::to_string(c));
    }
}

}  // namespace
