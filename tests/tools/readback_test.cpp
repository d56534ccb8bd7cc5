// The data set read back the way the scenes read it, through the system's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "data/dataset.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "media/anim.h"
#include "media/pcx.h"
#include "music/offline_render.h"
#include "render/palette.h"
#include "support/run_child.h"

namespace {

using namespace k5data;

class DataSetReadBack : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(MakeTempDir("k5data"));
        std::string error;
        ASSERT_TRUE(WriteFiles(*dir_, DataSetFiles(), &error)) << error;
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        ResetMachine();
        ResetAnimSlots();
        segment = HeapAllocate(65535).segment;
        buffer = SegmentBytes(segment);
    }
    void TearDown() override {
        ResetAnimSlots();
        ResetMachine();
    }
    static PString Name(const char* file) { return PStr(*dir_ + "/" + file); }
    static size_t FileSize(const char* file) {
        return std::filesystem::file_size(*dir_ + "/" + file);
    }
    static bool PaletteIs(const Palette& p) {
        return std::memcmp(TargetPalette, p.data(), 768) == 0;
    }

    Segment segment = 0;
    uint8_t* buffer = nullptr;
    static std::string* dir_;
};
std::string* DataSetReadBack::dir_ = nullptr;

TEST_F(DataSetReadBack, TitleStreamIsAPaletteAndFortyFrames) {
    OpenAnim(Name("epilli.zr7"), 1);
    ReadAnimPalette(1);
    EXPECT_TRUE(PaletteIs(TitleStreamPalette()));
    for (int f = 0; f < TitleFrames; ++f) {
        ReadAnimFrame(segment, 1);
        EXPECT_TRUE(PaletteIs(TitleStreamPalette()));
        const Pixels expected = TitleFrame(f);
        ASSERT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0) << "frame " << f;
    }
    CloseAnim(1);
    // Each frame's tokens cover exactly 64000 pixels: the sections add up to the file, and the
    // writer has used more than one coding.
    const Palette palette = TitleStreamPalette();
    zr7::AnimWriter w;
    w.WritePalette(palette);
    size_t bytes = 768;
    std::set<int> types;
    for (int f = 0; f < TitleFrames; ++f) {
        const zr7::FrameChoice c = w.WriteFrame(TitleFrame(f).data(), &palette, f == 0);
        bytes += c.bytes;
        types.insert(c.frameType);
        EXPECT_EQ(c.withPalette, f == 0);
    }
    EXPECT_EQ(bytes, FileSize("epilli.zr7"));
    EXPECT_GE(types.size(), 2u);
}

TEST_F(DataSetReadBack, BackdropStreamIsAFrameWithPaletteThenTheMirroredHalves) {
    OpenAnim(Name("sulvake.zr7"), 1);
    ReadAnimFrame(segment, 1);
    EXPECT_TRUE(PaletteIs(DuskPalette()));
    for (int half = 0; half < 2; ++half)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 160; ++x) buffer[320 * y + 159 + 160 * half - x] = ReadAnimByte(1);
    CloseAnim(1);
    const Pixels expected = Backdrop();
    EXPECT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0);
    zr7::AnimWriter w;
    const Palette palette = DuskPalette();
    const zr7::FrameChoice first = w.WriteFrame(expected.data(), &palette, true);
    EXPECT_TRUE(first.withPalette);
    EXPECT_EQ(first.bytes + 64000, FileSize("sulvake.zr7"));  // nothing after the halves
}

TEST_F(DataSetReadBack, WavePictureIsOneFrameWithItsPalette) {
    OpenAnim(Name("kroop.zr7"), 1);
    ReadAnimFrame(segment, 1);
    CloseAnim(1);
    EXPECT_TRUE(PaletteIs(WavePalette()));
    const Pixels expected = WavePicture();
    EXPECT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0);
}

TEST_F(DataSetReadBack, TextureAndRevealOrderLoadAs256By256) {
    LoadPcx(Name("tarpo.zr7"), segment, 256, 256);
    EXPECT_TRUE(PaletteIs(DuskPalette()));  // both pictures of the scene share one palette
    const Pixels texture = Texture();
    EXPECT_EQ(std::memcmp(buffer, texture.data(), texture.size()), 0);

    LoadPcx(Name("mirvel.zr7"), segment, 256, 256);
    std::array<int, 256> count{};
    for (int k = 0; k < 65536; ++k) ++count[buffer[k]];
    for (int v = 0; v < 128; ++v) EXPECT_GT(count[v], 0) << v;
    for (int v = 128; v < 256; ++v) EXPECT_EQ(count[v], 0) << v;
}

TEST(DataSetFiles, UnwritableDirectoryIsOneClearLine) {
    const std::string dir = MakeTempDir("k5data");
    std::ofstream(dir + "/plain") << "x";
    std::string error;
    EXPECT_FALSE(WriteFiles(dir + "/plain/sub", DataSetFiles(), &error));
    EXPECT_EQ(error, "cannot create " + dir + "/plain/sub: Not a directory");

    // A name taken by a directory: the file cannot be put in its place, and no part remains.
    std::filesystem::create_directories(dir + "/out/epilli.zr7/x");
    EXPECT_FALSE(WriteFiles(dir + "/out", {{"epilli.zr7", {1, 2, 3}}}, &error));
    EXPECT_EQ(error.rfind("cannot write " + dir + "/out/epilli.zr7: ", 0), 0u) << error;
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/out"))
        entries += !e.is_directory();
    EXPECT_EQ(entries, 0);
    std::filesystem::remove_all(dir);
}

// The module as the kit plays it: 64 rows of 120 ms to a pattern, but the breakdown breaks after
// 24 so that the texture follows its backdrop; every position is loud enough and never clips,
// and only the breakdown and the ending fall outside 6 dB.
TEST(Music, ReachesTheEndOnTimeWithABalancedMix) {
    const s3m::Module song = Song();
    EXPECT_GE(song.orders.size(), 12u);
    EXPECT_EQ(song.initialSpeed, 6);
    EXPECT_EQ(song.initialTempo, 125);
    MixReport mix;
    std::string error;
    ASSERT_TRUE(MeasureMix(s3m::WriteModule(song), mix, &error)) << error;
    EXPECT_NEAR(mix.secondsToEnd, (10 * 64 + 24) * 0.12, 0.01);
    ASSERT_EQ(mix.positions.size(), 11u);
    double loudest = -200, quietest = 0;
    for (const PositionLevel& p : mix.positions) {
        EXPECT_LT(p.peakDbfs, -1.0) << "position " << p.position;
        EXPECT_NEAR(p.seconds, p.position == 4 ? 2.88 : 7.68, 0.01) << "position " << p.position;
        if (p.position == 4 || p.position == 10) continue;
        loudest = std::max(loudest, p.rmsDbfs);
        quietest = std::min(quietest, p.rmsDbfs);
    }
    EXPECT_LE(loudest - quietest, 6.0);
    EXPECT_GT(quietest, -30.0);
}

// Level and first-difference level (how bright it is), in dB, of the stereo samples from row
// `from` of the breakdown (position 4) up to row `to` or the next position, whichever comes first.
struct Span {
    double rms, bright;
};
Span Measure(const RenderedModule& out, int from, int to) {
    auto at = [&](int row) {
        for (const RowStart& r : out.rows)
            if (r.position > 4 || (r.position == 4 && r.row >= row)) return r.sample;
        return uint64_t{0};
    };
    const uint64_t begin = at(from), end = at(to);
    EXPECT_LT(begin, end) << from << ".." << to;
    double sum = 0, diff = 0;
    for (uint64_t i = 2 * begin + 2; i < 2 * end; ++i) {
        sum += double(out.stereo[i]) * out.stereo[i];
        const double d = double(out.stereo[i]) - out.stereo[i - 2];
        diff += d * d;
    }
    const double n = std::max<double>(1, 2.0 * (end - begin) - 2);
    return {10 * std::log10(sum / n), 10 * std::log10(diff / n)};
}

// The breakdown's last half bar builds into the theme: louder and, as the arpeggio's filter
// opens and the snare roll doubles up, brighter than the bar of Am before it, then the break.
TEST(Music, BreakdownBuildsIntoTheTheme) {
    RenderedModule out;
    std::string error;
    ASSERT_TRUE(RenderModule(s3m::WriteModule(Song()), 6, 200.0, out, &error)) << error;
    const Span calm = Measure(out, 8, 16);
    const Span build = Measure(out, 16, 20);
    const Span top = Measure(out, 20, 24);
    EXPECT_GT(build.rms, calm.rms + 0.5);
    EXPECT_GT(top.rms, build.rms + 0.5);
    EXPECT_GT(build.bright, calm.bright + 3.0);
    EXPECT_GT(top.bright, build.bright + 3.0);
    // Nothing of position 4 plays after its row 23.
    for (const RowStart& r : out.rows) EXPECT_FALSE(r.position == 4 && r.row > 23) << r.row;
}

}  // namespace
