// zr7 as its users run it: PNG frames to a stream and back, PCX pictures both ways, and one
// clear line for wrong input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hosts/capture/png.h"
#include "machine/video.h"
#include "support/run_child.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the built zr7 program as a child process and judges it by exit code, printed text and the
// files it leaves. The fixture gives a test a scratch directory, writes synthetic paletted PNGs
// there and runs zr7 inside it, so arguments can be bare file names. Round trips encode a picture,
// decode the result and compare size, pixels and palette with the source. Other tests feed
// handmade streams or wrong input and look for fixed phrases in the output, so a change to zr7's
// wording must be matched here.
class Zr7Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a missing binary gives this one message
        // instead of many failed runs.
        ASSERT_TRUE(std::filesystem::exists(BuildPath("zr7"))) << "build the zr7 target first";
        dir = MakeTempDir("k5zr7");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Puts the program's path in front as argv[0] and starts the child in dir, where relative
    // names in args then resolve.
    ChildResult Zr7(std::vector<std::string> args) {
        args.insert(args.begin(), BuildPath("zr7"));
        ChildRun run;
        run.args = std::move(args);
        run.workDir = dir;
        return RunChild(run);
    }

    // A picture whose palette uses 8-bit levels that 6-bit DAC levels give, all 64 of them.
    std::string WritePicture(const std::string& name, int width, int height, int seed) {
        PalettedImage image;
        image.width = width;
        image.height = height;
        image.pixels.resize(static_cast<size_t>(width) * height);
        for (size_t k = 0; k < image.pixels.size(); ++k) {
            int x = static_cast<int>(k % width), y = static_cast<int>(k / width);
            // Seeds 2, 5 and so on give noise with hardly a run in it: bits 24 to 31 of the
            // product, so k = 1 gives 0x9E. Other seeds give runs of four equal pixels, each row
            // shifted by seed: with seed 1, x = 8, y = 3 gives 5. Frames 0 to 2 thus cover both
            // kinds.
            image.pixels[k] = static_cast<uint8_t>(seed % 3 == 2 ? (k * 2654435761u) >> 24
                                                                 : (x / 4 + y * seed) % 256);
        }
        // The seed also shifts the palette, so frames with different seeds differ in their colours
        // too.
        for (int i = 0; i < 768; ++i) image.palette.push_back(DacLevelTo8Bit[(i + seed) % 64]);
        std::string path = dir + "/" + name, error;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value;
        // the path is returned even after a failed write.
        EXPECT_TRUE(WritePalettedPng(path, image, &error)) << error;
        return path;
    }

    static PalettedImage ReadPicture(const std::string& path) {
        PalettedImage image;
        std::string error;
        EXPECT_TRUE(ReadPalettedPng(path, image, &error)) << error;
        // Pads a shorter palette with zeros to 256 colours of three bytes, so that palettes of
        // different stored length can still compare equal.
        image.palette.resize(768, 0);
        return image;
    }

    static void ExpectSamePicture(const std::string& a, const std::string& b) {
        PalettedImage x = ReadPicture(a), y = ReadPicture(b);
        EXPECT_EQ(x.width, y.width) << b;
        EXPECT_EQ(x.height, y.height) << b;
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not thousands of
        // bytes.
        EXPECT_TRUE(x.pixels == y.pixels) << b;
        EXPECT_TRUE(x.palette == y.palette) << b;
    }

    // Names built from it are also passed to a child that runs inside it, so it must be an
    // absolute path.
    std::string dir;
};

TEST_F(Zr7Test, FramesEncodeListAndDecodeBackIdentical) {
    std::vector<std::string> frames;
    for (int f = 0; f < 3; ++f) {
        frames.push_back(WritePicture("in-" + std::to_string(f) + ".png", 320, 200, f));
    }
    std::vector<std::string> args = {"encode", "s.zr7", "--palette-first"};
    args.insert(args.end(), frames.begin(), frames.end());
    ChildResult encoded = Zr7(args);
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;

    ChildResult info = Zr7({"info", "s.zr7", "--palette-first"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The spaces count: the offset is matched as an eight-character column.
    EXPECT_NE(info.out.find("       0  palette section, 768 bytes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("total: 3 frames"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("warning"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("trailing"), std::string::npos) << info.out;

    ChildResult decoded = Zr7({"decode", "s.zr7", "out", "--palette-first"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // The fixed "000" leaves one digit for f, enough for up to ten frames.
    for (int f = 0; f < 3; ++f) {
        ExpectSamePicture(frames[f], dir + "/out/frame-000" + std::to_string(f) + ".png");
    }
    // Numbering starts at 0, so this would be a fourth frame.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out/frame-0003.png"));

    ChildResult raw = Zr7({"decode", "s.zr7", "raw", "--palette-first", "--raw", "--frames", "4"});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    // Four frames are asked of a stream of three, and the file must still hold four. Each takes
    // 65536 + 768 = 66304 bytes, 265216 in all.
    EXPECT_EQ(std::filesystem::file_size(dir + "/raw/frames.raw"), 4u * (65536 + 768));
}

TEST_F(Zr7Test, CallerBytesAreListedAsTrailing) {
    std::string frame = WritePicture("in.png", 320, 200, 1);
    // The temporary stream closes at the end of the statement, so the file is complete before zr7
    // reads it.
    std::ofstream(dir + "/tail.bin", std::ios::binary) << std::string(1000, '\x07');
    ASSERT_EQ(Zr7({"encode", "s.zr7", frame, "--then-raw", "tail.bin"}).exitCode, 0);
    ChildResult info = Zr7({"info", "s.zr7"});
    EXPECT_NE(info.out.find("trailing bytes, 1000 bytes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("total: 1 frames"), std::string::npos) << info.out;
}

TEST_F(Zr7Test, InfoWarnsOfAFrameThatDoesNotWrite64000Pixels) {
    // T = 0: 250 runs of 255, one of 240 and one of 100 that passes the end.
    Bytes stream = {0, 0, 0, 6, 0x00};
    for (int i = 0; i < 250; ++i) stream.insert(stream.end(), {0xFF, 0x11});
    // 250 * 255 = 63750, and 0xF0 = 240 makes 63990. Only 10 pixels are left, but the last run
    // brings 0x64 = 100, hence the 64090 in the warning.
    stream.insert(stream.end(), {0xF0, 0x11, 0x64, 0x22});
    std::ofstream(dir + "/bad.zr7", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<long>(stream.size()));
    ChildResult info = Zr7({"info", "bad.zr7"});
    // A bad frame is only reported: info still succeeds.
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.out.find("warning: the tokens write 64090 pixels"), std::string::npos)
        << info.out;
}

TEST_F(Zr7Test, PcxRoundTrip) {
    // Noise is the hard case for PCX run coding: there is little to pack, and a lone byte of 0xC0
    // or more must be written as a run of one.
    std::string picture = WritePicture("tex.png", 256, 256, 2);
    ChildResult encoded = Zr7({"pcx-encode", picture, "tex.pcx"});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    ChildResult decoded = Zr7({"pcx-decode", "tex.pcx", "back.png"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    ExpectSamePicture(picture, dir + "/back.png");

    // Here values stay at or below 9 + 36 = 45 and come in runs of four. Unlike the 256x256
    // picture, this one is decoded with its size given.
    std::string small = WritePicture("small.png", 40, 10, 4);
    ASSERT_EQ(Zr7({"pcx-encode", small, "small.pcx"}).exitCode, 0);
    ASSERT_EQ(Zr7({"pcx-decode", "small.pcx", "small-back.png", "--size", "40x10"}).exitCode, 0);
    ExpectSamePicture(small, dir + "/small-back.png");
}

TEST_F(Zr7Test, WrongInputIsOneLineAndExitCode1) {
    std::string frame = WritePicture("ok.png", 320, 200, 1);
    WritePicture("small.png", 100, 100, 1);
    std::ofstream(dir + "/text.png") << "not a picture\n";
    std::filesystem::create_directory(dir + "/adir");
    bool haveConvert = std::system("command -v convert >/dev/null 2>&1") == 0;
    if (haveConvert) {
        // PNG24 forces true colour, which gives a valid PNG of the right size but without a
        // palette. The case is added only where convert is installed.
        std::string make = "convert -size 320x200 gradient:red-blue PNG24:" + dir + "/rgb.png";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    std::vector<std::vector<std::string>> cases = {
        {"encode", "s.zr7", "small.png"},
        {"encode", "s.zr7", "text.png"},
        {"encode", "s.zr7", "absent.png"},
        {"encode", "no/such/dir/s.zr7", frame},
        {"encode", "adir", frame},
        {"info", "absent.zr7"},
        {"decode", "absent.zr7", "out"},
        {"decode", "adir", "out"},
        {"pcx-decode", "absent.pcx", "out.png"},
        {"pcx-decode", "ok.png", "out.png", "--size", "300x300"},
        {"pcx-encode", "text.png", "out.pcx"},
        {"frobnicate"},
    };
    if (haveConvert) cases.push_back({"encode", "s.zr7", "rgb.png"});
    for (const auto& args : cases) {
        ChildResult r = Zr7(args);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1] << ": " << r.err;
        // An unknown command is held to the exit code alone, not to the single prefixed line.
        if (args[0] != "frobnicate") {
            EXPECT_EQ(r.err.rfind("zr7: ", 0), 0u) << r.err;
            // The first newline must be the last character, so there is exactly one line. Empty
            // output would pass this, as both sides become npos; the prefix check above catches
            // it.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

TEST_F(Zr7Test, EverySubcommandHasHelp) {
    for (const char* command : {"info", "decode", "encode", "pcx-decode", "pcx-encode"}) {
        ChildResult r = Zr7({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        // Help that was asked for belongs on stdout, not stderr.
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << command << r.out;
    }
}

}  // namespace
