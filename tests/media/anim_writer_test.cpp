// The writer's streams decode through the system's own reader to the pixels and palettes they
// were made from, in every coding and with every escape and threshold byte.
#include "encode/anim_writer.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "media/media_fixture.h"

namespace {

using zr7::Coding;

// With everyByte a frame makes 2 codings x 2 orders x 256 bytes = 1024 round trips, against 52
// with the 13 edge bytes.
struct Frame {
    const char* what;
    Bytes pixels;
    bool everyByte = false;  // sweep all 256 escape and threshold bytes, not only the edges
};

// Escape and threshold bytes whose rules differ: 0, 1 and small (long escape rows), 1Ah, the
// top bit, C0h, and the top three.
const uint8_t EdgeBytes[] = {0, 1, 2, 3, 4, 0x1A, 0x7F, 0x80, 0xC0, 0xF0, 0xFD, 0xFE, 0xFF};

// The fixed seed gives the same picture on each run, so a failure can be repeated. Both levels and
// maxRun are divisors and must be at least 1. Two draws in a row may give the same value, so runs
// longer than maxRun occur, above all with few levels.
Bytes RandomFrame(uint32_t seed, int levels, int maxRun) {
    std::mt19937 random(seed);
    Bytes pixels;
    while (pixels.size() < 64000) {
        uint8_t value = static_cast<uint8_t>(random() % levels);
        pixels.insert(pixels.end(), 1 + random() % maxRun, value);
    }
    pixels.resize(64000);
    return pixels;
}

// Runs of every length from 1 to 600, each value differing from its neighbours, over all 256
// values (E and T included whatever they are), until the frame is full.
Bytes RunsOfEveryLength() {
    Bytes pixels;
    for (int length = 1; pixels.size() < 64000; length = length % 600 + 1) {
        // 37 is odd, so 256 lengths in a row give 256 different values: 1 gives 48, 2 gives 85, 7
        // gives 270 - 256 = 14. Lengths 1 to 357 take 63903 pixels, and the run after them is cut
        // to 97.
        pixels.insert(pixels.end(), length, static_cast<uint8_t>(length * 37 + 11));
    }
    pixels.resize(64000);
    return pixels;
}

Bytes Gradient() {
    Bytes pixels(64000);
    for (int k = 0; k < 64000; ++k) {
        int x = k % 320, y = k / 320;
        // x + y reaches 518, so half of it can pass 255 and the cast wraps it: 259 becomes 3. The
        // 128 goes where x * y is a multiple of 97, the top row and left column included.
        pixels[k] = static_cast<uint8_t>((x + y) / 2 + ((x * y) % 97 == 0 ? 128 : 0));
    }
    return pixels;
}

// The order matters: the palette stream test pairs the first five frames with its palettes by
// index.
std::vector<Frame> Frames() {
    Bytes allValues(64000);
    for (int k = 0; k < 64000; ++k) allValues[k] = static_cast<uint8_t>(k);
    Bytes columns(64000);
    // Stripes three pixels wide: along a row the runs are 3 long, but down the columns 600.
    for (int k = 0; k < 64000; ++k) columns[k] = static_cast<uint8_t>((k % 320) / 3);
    return {
        {"noise", RandomFrame(1, 256, 1)},     {"short runs", RandomFrame(2, 256, 6)},
        {"few values", RandomFrame(3, 4, 40)}, {"runs of every length", RunsOfEveryLength(), true},
        {"gradient", Gradient(), true},        {"all 256 values", allValues, true},
        {"vertical stripes", columns},         {"all F0h", Repeat(0xF0, 64000), true},
        {"all 0", Repeat(0x00, 64000), true},  {"all FFh", Repeat(0xFF, 64000)},
        {"all 1Ah", Repeat(0x1A, 64000)},
    };
}

class WriterTest : public MediaTest {
protected:
    // Decodes the frame at the start of the stream with ReadAnimFrame.
    void Decode(const Bytes& stream) {
        // The extra 77h stands right behind the frame. Slot 1 stays open, so a caller that reads
        // 77h next knows the frame took exactly its own bytes.
        OpenStream(stream + Bytes{0x77});
        // Painting over the pixels of an earlier decode keeps a reader that writes nothing from
        // passing on them.
        std::fill_n(buffer, 65536, 0xEE);
        ReadAnimFrame(segment, 1);
    }
    bool FrameIs(const Bytes& pixels) { return std::equal(pixels.begin(), pixels.end(), buffer); }
};

TEST_F(WriterTest, EveryCodingAndCodingByteRoundTrips) {
    std::vector<uint8_t> everyByte(256);
    std::iota(everyByte.begin(), everyByte.end(), 0);
    for (const Frame& frame : Frames()) {
        std::vector<uint8_t> bytes =
            frame.everyByte ? everyByte
                            : std::vector<uint8_t>(std::begin(EdgeBytes), std::end(EdgeBytes));
        for (Coding coding : {Coding::Escape, Coding::Threshold}) {
            for (bool columnOrder : {false, true}) {
                for (uint8_t codingByte : bytes) {
                    // An int prints as a number in the messages, where a uint8_t would print as a
                    // character.
                    int byte = codingByte;
                    Bytes section =
                        zr7::EncodeFrame(frame.pixels.data(), coding, columnOrder, codingByte);
                    // This size comes from a separate call and must agree with the bytes written,
                    // with 0 for a frame the coding cannot hold. The test of the chosen coding
                    // relies on that when it compares sizes alone.
                    size_t size =
                        zr7::CodedFrameBytes(frame.pixels.data(), coding, columnOrder, codingByte);
                    ASSERT_EQ(section.size(), size) << frame.what << " byte " << byte;
                    if (section.empty()) continue;  // T = FFh and a pixel FFh
                    Decode(section);
                    ASSERT_TRUE(FrameIs(frame.pixels))
                        << frame.what << (coding == Coding::Escape ? " E " : " T ") << byte
                        << (columnOrder ? " column order" : " row order");
                    ASSERT_EQ(ReadAnimByte(1), 0x77) << frame.what << " byte " << byte;
                    CloseAnim(1);
                }
            }
        }
    }
}

TEST_F(WriterTest, ThresholdFFhCannotWriteAPixelFFh) {
    Bytes pixels = Gradient();
    pixels[1234] = 0xFF;
    EXPECT_TRUE(zr7::EncodeFrame(pixels.data(), Coding::Threshold, false, 0xFF).empty());
    EXPECT_EQ(zr7::CodedFrameBytes(pixels.data(), Coding::Threshold, true, 0xFF), 0u);
}

TEST_F(WriterTest, ChosenCodingIsTheSmallestAndExact) {
    for (const Frame& frame : Frames()) {
        zr7::FrameChoice choice = zr7::ChooseCoding(frame.pixels.data());
        size_t smallest = 4 + 64000;
        for (Coding coding : {Coding::Escape, Coding::Threshold}) {
            for (bool columnOrder : {false, true}) {
                for (int byte = 0; byte < 256; ++byte) {
                    // Exact sizes, as the round-trip test shows.
                    size_t size = zr7::CodedFrameBytes(frame.pixels.data(), coding, columnOrder,
                                                       static_cast<uint8_t>(byte));
                    // A size of 0 means the coding cannot hold the frame; counted as a size, it
                    // would win the minimum.
                    if (size != 0) smallest = std::min(smallest, size);
                }
            }
        }
        EXPECT_EQ(choice.bytes, smallest) << frame.what;

        // A new writer for each frame keeps the stream to that one frame, so its whole length can
        // be compared with the smallest size.
        zr7::AnimWriter writer;
        zr7::FrameChoice written = writer.WriteFrame(frame.pixels.data());
        EXPECT_EQ(writer.bytes().size(), smallest) << frame.what;
        EXPECT_EQ(written.frameType, writer.bytes()[3]) << frame.what;
        Decode(writer.bytes());
        EXPECT_TRUE(FrameIs(frame.pixels)) << frame.what;
        EXPECT_EQ(ReadAnimByte(1), 0x77) << frame.what;
        CloseAnim(1);
    }
}

TEST_F(WriterTest, StreamOfFramesCarriesPalettesWhereTheyChange) {
    zr7::Palette first{}, second{};
    for (int i = 0; i < 768; ++i) {
        first[i] = static_cast<uint8_t>(i % 64);
        second[i] = static_cast<uint8_t>((i * 5) % 64);
    }
    std::vector<Frame> frames = Frames();
    // Frames 0 and 1 repeat the palette already written, frame 2 changes it, frame 3 passes none,
    // and frame 4 repeats the second one but forces it out through the last argument.
    const zr7::Palette* palettes[] = {&first, &first, &second, nullptr, &second};
    zr7::AnimWriter writer;
    writer.WritePalette(first);
    std::vector<zr7::FrameChoice> choices;
    for (size_t i = 0; i < std::size(palettes); ++i) {
        choices.push_back(writer.WriteFrame(frames[i].pixels.data(), palettes[i], i == 4));
    }
    Bytes caller = RandomFrame(9, 256, 1);
    // These bytes follow the last frame directly; reading them back at the end shows that the
    // frames, with or without a palette, were consumed to the byte.
    writer.WriteBytes(caller.data(), caller.size());

    const bool carries[] = {false, false, true, false, true};
    OpenStream(writer.bytes());
    ReadAnimPalette(1);
    for (size_t i = 0; i < std::size(palettes); ++i) {
        EXPECT_EQ(choices[i].withPalette, carries[i]) << i;
        ReadAnimFrame(segment, 1);
        EXPECT_TRUE(FrameIs(frames[i].pixels)) << i;
        const zr7::Palette& expected = i < 2 ? first : second;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), TargetPalette)) << i;
    }
    for (uint8_t b : caller) ASSERT_EQ(ReadAnimByte(1), b);
}

}  // namespace
