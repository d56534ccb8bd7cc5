/*
 * Feeds hand-built animation streams to a slot and checks the pixels, the palette and the position
 * the reader stops at. The helpers build a header, a palette and a coded body, which are joined
 * and opened as slot 1 through OpenStream; ReadAnimFrame then decodes into the segment that the
 * tests see as buffer. Many tests first fill the buffer with EEh, so that untouched bytes show,
 * and put a 77h after the body, which must be the next byte read if the frame took exactly its own
 * length.
 */
#include <algorithm>
#include <numeric>

#include "machine/files.h"
#include "machine/runtime.h"
#include "media/anim_slots.h"
#include "media/media_fixture.h"

namespace {

// The type is the fourth byte. The three before it are zero here, but other values there do not
// change how the frame is read.
Bytes Header(uint8_t type) {
    return {0, 0, 0, type};
}

Bytes PaletteOf(uint8_t seed) {
    Bytes palette(768);
    // The step of 7 makes neighbouring bytes differ, so a palette read one byte off does not
    // match, and the mask keeps each value in the DAC's six bits.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 7 + seed) & 0x3F);
    return palette;
}

struct Pixels {
    uint8_t value;
    int count;
};

// In escape coding, E, a length and a value give length + 4 pixels, or just length when the value
// is E itself. Each extra E in front adds E pixels: F0 F0 F0 10 07 is 2 * 240 + 16 + 4 = 500. In
// threshold coding, a byte b from T up starts a run of b - T pixels, plus 3 when the value is
// below T: with T = C0h, C5 07 gives 8 pixels and C1 D0 gives one.
struct TokenCase {
    const char* what;
    uint8_t type;  // 2: escape coding, 6: threshold coding, both in row order
    uint8_t codingByte;
    Bytes tokens;
    std::vector<Pixels> written;  // then the end of the file fills the frame with 1Ah
};

// MediaTest also serves the plain TEST_F tests, so the parameter is mixed in here and not in the
// fixture.
class TokenTest : public MediaTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenTest, WritesExactlyItsPixels) {
    const TokenCase& c = GetParam();
    OpenStream(Header(c.type) + Bytes{c.codingByte} + c.tokens);
    std::fill_n(buffer, 65536, 0xEE);
    ReadAnimFrame(segment, 1);
    Bytes expected;
    for (const Pixels& p : c.written) expected.insert(expected.end(), p.count, p.value);
    // Past the end each read gives 1Ah, mostly a literal here. With T = 0 it forms pairs, runs of
    // 26 pixels, and the last one overshoots the frame, so only the first 64000 bytes are
    // compared.
    expected.resize(64000, 0x1A);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer));
}

// A trailing literal 33h marks where a run ended.
INSTANTIATE_TEST_SUITE_P(
    Examples, TokenTest,
    ::testing::Values(
        TokenCase{"literal", 2, 0xF0, {0x05, 0x33}, {{0x05, 1}, {0x33, 1}}},
        TokenCase{"run plus four", 2, 0xF0, {0xF0, 0x06, 0x07, 0x33}, {{0x07, 10}, {0x33, 1}}},
        TokenCase{"run of E", 2, 0xF0, {0xF0, 0x01, 0xF0, 0x33}, {{0xF0, 1}, {0x33, 1}}},
        TokenCase{"three escapes",
                  2,
                  0xF0,
                  {0xF0, 0xF0, 0xF0, 0x10, 0x07, 0x33},
                  {{0x07, 500}, {0x33, 1}}},
        TokenCase{"empty run", 2, 0xF0, {0xF0, 0x00, 0xF0, 0x33}, {{0x33, 1}}},
        TokenCase{"1Ah literal", 2, 0xF0, {0x1A, 0x33}, {{0x1A, 1}, {0x33, 1}}},
        TokenCase{"1Ah value", 2, 0xF0, {0xF0, 0x05, 0x1A, 0x33}, {{0x1A, 9}, {0x33, 1}}},
        TokenCase{"1Ah length", 2, 0xF0, {0xF0, 0x1A, 0x07, 0x33}, {{0x07, 30}, {0x33, 1}}},
        TokenCase{"E = 0", 2, 0x00, {0x00, 0x05, 0x07, 0x33}, {{0x07, 9}, {0x33, 1}}},
        TokenCase{"E = 0 extra escapes",
                  2,
                  0x00,
                  {0x00, 0x00, 0x00, 0x05, 0x07, 0x33},
                  {{0x07, 9}, {0x33, 1}}},
        TokenCase{"E = 0 run of 0", 2, 0x00, {0x00, 0x05, 0x00, 0x33}, {{0x00, 5}, {0x33, 1}}},
        TokenCase{"T literal", 6, 0xC0, {0x05, 0x33}, {{0x05, 1}, {0x33, 1}}},
        TokenCase{"T run plus three", 6, 0xC0, {0xC5, 0x07, 0x33}, {{0x07, 8}, {0x33, 1}}},
        TokenCase{"T shortest run", 6, 0xC0, {0xC0, 0x07, 0x33}, {{0x07, 3}, {0x33, 1}}},
        TokenCase{"T high value", 6, 0xC0, {0xC1, 0xD0, 0x33}, {{0xD0, 1}, {0x33, 1}}},
        TokenCase{"T empty run", 6, 0xC0, {0xC0, 0xD0, 0x33}, {{0x33, 1}}},
        TokenCase{"T = 0 pairs",
                  6,
                  0x00,
                  {0x05, 0x07, 0x02, 0x33, 0x01, 0x00},
                  {{0x07, 5}, {0x33, 2}, {0x00, 1}}},
        TokenCase{"T = FFh literal FE", 6, 0xFF, {0xFE, 0x33}, {{0xFE, 1}, {0x33, 1}}},
        TokenCase{"T = FFh short run", 6, 0xFF, {0xFF, 0x07, 0x33}, {{0x07, 3}, {0x33, 1}}},
        TokenCase{"T = FFh empty", 6, 0xFF, {0xFF, 0xFF, 0x33}, {{0x33, 1}}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "E = 0" becomes "E___0".
        // The descriptions must still differ after this replacement.
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

TEST_F(MediaTest, ReadsPastTheEndYield1AhForever) {
    Bytes data(300);
    // The values wrap at 256, so 1Ah also occurs as data, at 26 and 282, and must not be taken for
    // the end of the file.
    std::iota(data.begin(), data.end(), 0);  // more than two buffer refills
    OpenStream(data);
    for (uint8_t b : data) ASSERT_EQ(ReadAnimByte(1), b);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(ReadAnimByte(1), 0x1A);
    CloseAnim(1);
}

TEST_F(MediaTest, PaletteThenFrameHeaderFromBytes768To771) {
    Bytes pixels(64000);
    for (int k = 0; k < 64000; ++k) pixels[k] = static_cast<uint8_t>(k * 13);
    // Bytes 768 to 770 would read as type 5 if the header started one byte late.
    OpenStream(PaletteOf(1) + Bytes{5, 5, 5, 9} + pixels + Bytes{0x77});
    // Reading the palette leaves the stream at byte 768, where the frame header starts. Byte 771
    // is then the type, 9, whose body is 64000 plain pixels without a coding byte or palette.
    ReadAnimPalette(1);
    EXPECT_TRUE(std::equal(TargetPalette, TargetPalette + 768, PaletteOf(1).begin()));
    ReadAnimFrame(segment, 1);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), buffer));
    EXPECT_EQ(ReadAnimByte(1), 0x77);
}

TEST_F(MediaTest, TypesAbove9AreTheHeaderAlone) {
    // 10 is the first type without a body and FFh the last. The 42h after the header must still be
    // unread.
    for (uint8_t type : {10, 0x80, 0xFF}) {
        OpenStream(Header(type) + Bytes{0x42});
        std::fill_n(buffer, 65536, 0xEE);
        std::fill_n(TargetPalette, 768, 0x11);
        ReadAnimFrame(segment, 1);
        EXPECT_EQ(std::count(buffer, buffer + 65536, 0xEE), 65536) << int(type);
        EXPECT_EQ(std::count(TargetPalette, TargetPalette + 768, 0x11), 768) << int(type);
        EXPECT_EQ(ReadAnimByte(1), 0x42) << int(type);
        CloseAnim(1);
    }
}

// Bodies that write 64000 pixels of 11h in each coding, for the palette's place and the
// length of every frame type.
Bytes BodyOfPixels11(uint8_t type, const Bytes& palette) {
    // A palette sits between the coding byte and the tokens; types 8 and 9 have no coding byte, so
    // in type 8 it follows the header directly.
    bool withPalette = type == 0 || type == 1 || type == 4 || type == 5 || type == 8;
    Bytes pal = withPalette ? palette : Bytes{};
    if (type <= 3) {
        // E = FAh: 255 extra escapes add 63750, length F6h and 4 make 64000.
        return Bytes{0xFA} + pal + Repeat(0xFA, 256) + Bytes{0xF6, 0x11};
    }
    if (type <= 7) {
        // T = 0: 250 runs of 255 and one of 250.
        Bytes tokens;
        // No value is below T = 0, so the extra 3 never applies and FFh stands for exactly 255
        // pixels.
        for (int i = 0; i < 250; ++i) tokens = tokens + Bytes{0xFF, 0x11};
        return Bytes{0x00} + pal + tokens + Bytes{0xFA, 0x11};
    }
    return pal + Repeat(0x11, 64000);
}

// One colour fills the whole frame, so row and column order give the same picture and one body
// serves both. The palette seed changes with the type, so a palette left from the previous round
// cannot pass.
TEST_F(MediaTest, PaletteSectionAndLengthOfEveryType) {
    for (uint8_t type = 0; type <= 9; ++type) {
        OpenStream(Header(type) + BodyOfPixels11(type, PaletteOf(type)) + Bytes{0x77});
        std::fill_n(buffer, 65536, 0xEE);
        std::fill_n(TargetPalette, 768, 0x3F);
        ReadAnimFrame(segment, 1);
        EXPECT_EQ(std::count(buffer, buffer + 64000, 0x11), 64000) << int(type);
        EXPECT_EQ(std::count(buffer + 64000, buffer + 65536, 0xEE), 1536) << int(type);
        bool withPalette = type == 0 || type == 1 || type == 4 || type == 5 || type == 8;
        Bytes expected = withPalette ? PaletteOf(type) : Repeat(0x3F, 768);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), TargetPalette)) << int(type);
        EXPECT_EQ(ReadAnimByte(1), 0x77) << int(type);
        CloseAnim(1);
    }
}

TEST_F(MediaTest, ColumnOrderWalksDownEachColumn) {
    // T = FFh: every byte below FFh is a literal, so the body is the pixel sequence itself.
    Bytes tokens(64000);
    // 251 keeps each value below FFh and shares no factor with 200 or 320, so swapped rows or
    // columns show up.
    for (int k = 0; k < 64000; ++k) tokens[k] = static_cast<uint8_t>(k % 251);
    OpenStream(Header(7) + Bytes{0xFF} + tokens);
    ReadAnimFrame(segment, 1);
    EXPECT_EQ(buffer[63680], 199 % 251);
    EXPECT_EQ(buffer[1], 200 % 251);
    EXPECT_EQ(buffer[63999], 63999 % 251);
    for (int k = 0; k < 64000; ++k) {
        // Pixel k goes to row k % 200 of column k / 200: 199 ends the first column at 199 * 320 =
        // 63680, and 200 starts the second at offset 1.
        ASSERT_EQ(buffer[(k % 200) * 320 + k / 200], k % 251) << k;
    }
}

// 63990 pixels of 11h, then a run of 100 pixels of 22h that passes the end of the frame.
Bytes OverflowingTokens() {
    // With T = 0 the pairs give 250 * 255 + 240 = 63990 pixels. The last run then covers pixels
    // 63990 to 64089, 10 inside the frame and 90 beyond it.
    Bytes tokens;
    for (int i = 0; i < 250; ++i) tokens = tokens + Bytes{0xFF, 0x11};
    return tokens + Bytes{0xF0, 0x11, 0x64, 0x22};
}

TEST_F(MediaTest, RunPastTheEndInRowOrderGoesOnIntoTheTail) {
    OpenStream(Header(6) + Bytes{0x00} + OverflowingTokens() + Bytes{0x77});
    std::fill_n(buffer, 65536, 0xEE);
    ReadAnimFrame(segment, 1);
    EXPECT_EQ(std::count(buffer, buffer + 63990, 0x11), 63990);
    // The run is written whole, not cut at 64000, and the frame ends only after it.
    EXPECT_EQ(std::count(buffer + 63990, buffer + 64090, 0x22), 100);
    EXPECT_EQ(std::count(buffer + 64090, buffer + 65536, 0xEE), 65536 - 64090);
    EXPECT_EQ(ReadAnimByte(1), 0x77);
}

TEST_F(MediaTest, RunPastTheEndInColumnOrderLandsOneRowLower) {
    OpenStream(Header(7) + Bytes{0x00} + OverflowingTokens() + Bytes{0x77});
    std::fill_n(buffer, 65536, 0xEE);
    ReadAnimFrame(segment, 1);
    for (int k = 63990; k < 64090; ++k) {
        // Pixels from 64000 on get column 320, which is column 0 one row lower, so they overwrite
        // rows 1 to 90 of the first column, up to offset 28800. The tail after the frame stays
        // untouched.
        ASSERT_EQ(buffer[((k % 200) * 320 + k / 200) % 65536], 0x22) << k;
    }
    EXPECT_EQ(buffer[320], 0x22);  // pixel 64000: column 320 of row 0 is column 0 of row 1
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[63989 % 200 * 320 + 63989 / 200], 0x11);
    EXPECT_EQ(std::count(buffer + 64000, buffer + 65536, 0xEE), 1536);
    EXPECT_EQ(ReadAnimByte(1), 0x77);
}

TEST_F(MediaTest, LongestRunWrapsInsideTheBlock) {
    // E = F0h: a run of 60000 (249 extra escapes, length ECh), then one of 65535 (273 extra
    // escapes, length 0Bh) that wraps at 65536 and ends one short of where it began.
    Bytes tokens = Repeat(0xF0, 250) + Bytes{0xEC, 0x11} + Repeat(0xF0, 274) + Bytes{0x0B, 0x22};
    OpenStream(Header(2) + Bytes{0xF0} + tokens + Bytes{0x77});
    ReadAnimFrame(segment, 1);
    // The second run starts at 60000, fills the 5536 bytes up to the end of the block and goes on
    // from 0 to 59998. Only byte 59999 keeps the 11h of the first run.
    EXPECT_EQ(std::count(buffer, buffer + 65536, 0x22), 65535);
    EXPECT_EQ(buffer[59999], 0x11);
    EXPECT_EQ(ReadAnimByte(1), 0x77);
}

// With a coding byte of 1Ah the bytes read past the end never complete a frame: as E they are
// endless extra escapes, as T they form empty runs. The reader must give up by counting such
// reads. In the third case the length 3 is followed by a 1Ah from past the end, which equals E, so
// 3 pixels are written; in the last, a literal and a run of 1Ch - 1Ah + 3 = 5 make 6.
TEST_F(MediaTest, FrameThatCannotCompleteEndsAfterTheStallBound) {
    struct Cut {
        uint8_t type;
        Bytes body;  // coding byte 1Ah and what comes before the end of the file
        int pixelsWritten;
    };
    for (const Cut& cut :
         {Cut{2, {0x1A}, 0}, Cut{3, {0x1A, 0x05, 0x06}, 2}, Cut{2, {0x1A, 0x1A, 0x03}, 3},
          Cut{6, {0x1A}, 0}, Cut{7, {0x1A, 0x05, 0x1C, 0x07}, 6}}) {
        OpenStream(Header(cut.type) + cut.body);
        std::fill_n(buffer, 65536, 0xEE);
        ReadAnimFrame(segment, 1);
        const FileReader& reader = AnimSlot[1].reader;
        uint32_t reads = ReadsPastEnd(reader, reader.position);
        EXPECT_GE(reads, AnimStallReads) << int(cut.type);
        EXPECT_LE(reads, AnimStallReads + 4) << int(cut.type);
        // None of the written values is EEh, so the bytes still holding it give the exact number
        // of pixels written.
        EXPECT_EQ(std::count(buffer, buffer + 65536, 0xEE), 65536 - cut.pixelsWritten);
        CloseAnim(1);
    }
}

TEST_F(MediaTest, NameIsCutAt79Characters) {
    std::string path = dir + "/";
    // Pads the full path to exactly 79 characters, so dir and its slash must be shorter than that.
    // The longer name opened below reaches this file only if the rest is dropped.
    path += std::string(79 - path.size(), 'n');
    WriteFile(path.substr(dir.size() + 1), {0x42});
    OpenAnim(PStr(path + "ignored"), 1);
    EXPECT_EQ(ReadAnimByte(1), 0x42);
}

// Returns 0 when the action ends without a ProcessExit, which no row expects, so a missing error
// fails the comparison. The report is then left as it was.
int ExitCodeOf(void (*action)(const std::string& dir), const std::string& dir,
               std::string* report = nullptr) {
    try {
        action(dir);
    } catch (const ProcessExit& e) {
        if (report) *report = e.report;
        return e.code;
    }
    return 0;
}

TEST_F(MediaTest, FileErrorsEndWithTheirRuntimeErrorNumbers) {
    struct ErrorCase {
        const char* what;
        void (*action)(const std::string& dir);
        int code;
    };
    WriteFile("present.zr7", {1, 2, 3});
    const ErrorCase cases[] = {
        {"missing file", [](const std::string& d) { OpenAnim(PStr(d + "/absent.zr7"), 1); }, 2},
        {"missing path", [](const std::string& d) { OpenAnim(PStr(d + "/no/x.zr7"), 1); }, 3},
        {"directory", [](const std::string& d) { OpenAnim(PStr(d), 1); }, 5},
        {"read of a closed slot", [](const std::string&) { ReadAnimByte(2); }, 104},
        {"frame from a closed slot", [](const std::string&) { ReadAnimFrame(0x1000, 3); }, 104},
        {"palette from a closed slot", [](const std::string&) { ReadAnimPalette(0); }, 104},
        {"close of a closed slot", [](const std::string&) { CloseAnim(4); }, 103},
        {"no handle left",
         [](const std::string& d) {
             // The first open takes the only handle, so the second must fail although the file
             // exists.
             SetDosHandleLimit(1);
             OpenAnim(PStr(d + "/present.zr7"), 0);
             OpenAnim(PStr(d + "/present.zr7"), 1);
         },
         4},
    };
    for (const ErrorCase& c : cases) {
        std::string report;
        EXPECT_EQ(ExitCodeOf(c.action, dir, &report), c.code) << c.what;
        // Codes below 100 come from opening a file and the others from using a closed slot, so the
        // code decides which wording the report must contain.
        EXPECT_NE(report.find(c.code < 100 ? "cannot open" : "slot"), std::string::npos)
            << c.what << ": " << report;
        // An action can leave a slot open, as the last row does with slot 0, so both resets follow
        // each row.
        ResetMachine();
        ResetAnimSlots();
    }
}

TEST_F(MediaTest, SlotReopensAfterClose) {
    OpenStream({0x01, 0x02});
    EXPECT_EQ(ReadAnimByte(1), 0x01);
    CloseAnim(1);
    OpenAnim(PStr(dir + "/stream.zr7"), 1);
    // The reopened slot starts again at the first byte; a position kept from before would give
    // 02h.
    EXPECT_EQ(ReadAnimByte(1), 0x01);
}

}  // namespace
