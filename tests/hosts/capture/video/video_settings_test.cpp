// The file name chooses the format; the height and the pixel shape choose the frame's size.
#include "hosts/capture/video_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "hosts/capture/rgb_scaler.h"

namespace {

// Checks the settings of a video recording in tables of cases: the frame size worked out from
// height, pixel shape and container, the container taken from the path, the frame rate as a
// fraction, and options and presets resolved into final settings or one line of error. A loop
// passes each table row through the function under test and compares the result expected beside
// it. The last test turns to RgbScaler, which is prepared for an output size before a picture is
// widened and its rows scaled.
struct SizeCase {
    int height;
    PixelAspect aspect;
    VideoContainer container;
    int width_out;
    int height_out;
    bool rounded;
};

TEST(VideoSettings, FrameSizes) {
    // Widths follow from the height: 4:3 gives height * 4 / 3, square pixels height * 320 / 200,
    // to the nearest whole number. So 200 lines make 266.67, kept as 267 in .mkv but 266 in .mp4,
    // and 101 square lines make 161.6, so 162 wide while the height drops to 100.
    const SizeCase cases[] = {
        {1080, PixelAspect::FourThree, VideoContainer::Mp4, 1440, 1080, false},
        {1440, PixelAspect::FourThree, VideoContainer::Mp4, 1920, 1440, false},
        {2160, PixelAspect::FourThree, VideoContainer::Webm, 2880, 2160, false},
        {1080, PixelAspect::Square, VideoContainer::Mp4, 1728, 1080, false},
        {200, PixelAspect::Square, VideoContainer::Mkv, 320, 200, false},
        {200, PixelAspect::FourThree, VideoContainer::Mkv, 267, 200, false},
        // Odd sizes: 4:2:0 needs even ones, FFV1 in RGB takes any.
        {200, PixelAspect::FourThree, VideoContainer::Mp4, 266, 200, true},
        {1081, PixelAspect::FourThree, VideoContainer::Mp4, 1440, 1080, true},
        {1081, PixelAspect::FourThree, VideoContainer::Mkv, 1441, 1081, false},
        {101, PixelAspect::Square, VideoContainer::Webm, 162, 100, true},
    };
    for (const SizeCase& c : cases) {
        VideoFrameSize size = ComputeVideoFrameSize(c.height, c.aspect, c.container);
        EXPECT_EQ(size.width, c.width_out) << c.height;
        EXPECT_EQ(size.height, c.height_out) << c.height;
        EXPECT_EQ(!size.note.empty(), c.rounded) << c.height << ": " << size.note;
    }
    // Colour at every pixel (4:4:4, or RGB when lossless) takes odd sizes as they are.
    for (VideoChroma chroma : {VideoChroma::Yuv444, VideoChroma::Rgb}) {
        VideoFrameSize size =
            ComputeVideoFrameSize(121, PixelAspect::FourThree, VideoContainer::Mp4, chroma);
        // 121 * 4 / 3 is 161.33, so both sides are odd; the same .mp4 in 4:2:0 would need even
        // ones.
        EXPECT_EQ(size.width, 161);
        EXPECT_EQ(size.height, 121);
        EXPECT_TRUE(size.note.empty()) << size.note;
    }
}

TEST(VideoSettings, TheExtensionChoosesTheFormat) {
    VideoContainer container{};
    std::string error;
    ASSERT_TRUE(ContainerForPath("out/demo.MP4", container, &error));
    EXPECT_EQ(container, VideoContainer::Mp4);
    // The dot in the directory name must not be taken for the start of the extension.
    ASSERT_TRUE(ContainerForPath("a.b/demo.mkv", container, &error));
    EXPECT_EQ(container, VideoContainer::Mkv);
    ASSERT_TRUE(ContainerForPath("demo.webm", container, &error));
    EXPECT_EQ(container, VideoContainer::Webm);
    // An unknown extension, none at all, one only on the directory, and a name that is nothing but
    // the extension are all refused.
    for (const char* path : {"demo.avi", "demo", "dir.mp4/demo", ".mp4"}) {
        error.clear();
        EXPECT_FALSE(ContainerForPath(path, container, &error)) << path;
        EXPECT_NE(error.find(".mp4"), std::string::npos) << error;
        EXPECT_NE(error.find(".mkv"), std::string::npos) << error;
        EXPECT_NE(error.find(".webm"), std::string::npos) << error;
    }
}

TEST(VideoSettings, TheEmulatedRateExactly) {
    FrameRate rate = VideoFrameRate(VideoSettings{}, RefreshRate{});
    // 125875 / 1796 is about 70.086 frames a second. It stays a fraction because a plain 70 would
    // fall some 310 frames behind in an hour.
    EXPECT_EQ(rate.numerator, 125875);
    EXPECT_EQ(rate.denominator, 1796);
    VideoSettings sixty;
    sixty.fps = 60;
    rate = VideoFrameRate(sixty, RefreshRate{});
    EXPECT_EQ(rate.numerator, 60);
    EXPECT_EQ(rate.denominator, 1);
}

// --video-for fills in what was not given; an option given takes the preset's place, or is
// refused with one line where it would undo what the preset is for.
struct ResolveCase {
    const char* name;
    VideoOptions options;
    bool ok;
    const char* error;  // part of the line when refused
    // From here on the fields are compared only when ok is true; in a refused row their values are
    // not read.
    int height, fps;
    FpsMode mode;
    VideoChroma chroma;
    bool lossless;
    int level;
};

VideoOptions Options(const char* path, const char* purpose) {
    VideoOptions options;
    options.path = path;
    options.purpose = purpose;
    return options;
}

template <typename Change>
VideoOptions With(VideoOptions options, Change change) {
    // Works on its own copy, which lets a table row be a single expression. The change must take
    // its argument by reference, or its edit is lost.
    change(options);
    return options;
}

TEST(VideoSettings, PresetsAndTheOptionsGivenWithThem) {
    using enum FpsMode;
    using enum VideoChroma;
    const ResolveCase cases[] = {
        {"plain mp4", Options("a.mp4", ""), true, "", 1080, 0, Blend, Yuv420, false, 0},
        {"444", With(Options("a.webm", ""), [](auto& o) { o.chroma = "444"; }), true, "", 1080, 0,
         Blend, Yuv444, false, 0},
        {"mkv is rgb", Options("a.mkv", ""), true, "", 1080, 0, Blend, Rgb, false, 0},
        {"upload", Options("a.mp4", "upload"), true, "", 2160, 60, Nearest, Yuv420, false, 0},
        {"upload at 1440p, blended",
         With(Options("a.webm", "upload"),
              [](auto& o) {
                  // Height is given as text, so the resolver has to parse it and can refuse words
                  // and signs. The two options here replace the preset's 2160 and Nearest, while
                  // its 60 fps stays.
                  o.height = "1440";
                  o.fps_mode = "blend";
              }),
         true, "", 1440, 60, Blend, Yuv420, false, 0},
        {"playback", Options("a.mp4", "playback"), true, "", 1080, 60, Nearest, Yuv420, false, 42},
        {"playback at 720p", With(Options("a.mp4", "playback"), [](auto& o) { o.height = "720"; }),
         true, "", 720, 60, Nearest, Yuv420, false, 41},
        {"playback at 2160p",
         With(Options("a.mp4", "playback"), [](auto& o) { o.height = "2160"; }), false, "level 4.2",
         0, 0, Blend, Yuv420, false, 0},
        {"archive mp4", Options("a.mp4", "archive"), true, "", 1080, 0, Blend, Rgb, true, 0},
        {"archive webm at 30 fps", With(Options("a.webm", "archive"), [](auto& o) { o.fps = 30; }),
         true, "", 1080, 30, Blend, Rgb, true, 0},
        {"archive with a crf", With(Options("a.mp4", "archive"), [](auto& o) { o.crf = 20; }),
         false, "--video-crf does not apply", 0, 0, Blend, Yuv420, false, 0},
        {"archive with 444", With(Options("a.webm", "archive"), [](auto& o) { o.chroma = "444"; }),
         false, "--video-chroma does not apply", 0, 0, Blend, Yuv420, false, 0},
        {"chroma of an mkv", With(Options("a.mkv", ""), [](auto& o) { o.chroma = "420"; }), false,
         ".mkv keeps the RGB", 0, 0, Blend, Yuv420, false, 0},
        {"nearest without fps", With(Options("a.mp4", ""), [](auto& o) { o.fps_mode = "nearest"; }),
         false, "it needs --fps", 0, 0, Blend, Yuv420, false, 0},
        {"height not a number", With(Options("a.mp4", ""), [](auto& o) { o.height = "abc"; }),
         false, "--video-height abc: H is not a whole number", 0, 0, Blend, Yuv420, false, 0},
        {"height out of range", With(Options("a.mp4", ""), [](auto& o) { o.height = "49"; }), false,
         "--video-height 49: H must be from 50 to 4320", 0, 0, Blend, Yuv420, false, 0},
        {"height with a sign", With(Options("a.mp4", ""), [](auto& o) { o.height = "+720"; }),
         false, "not a whole number", 0, 0, Blend, Yuv420, false, 0},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSettings settings;
        std::string error;
        // A wrong verdict ends the whole test, since the fields below would mean nothing.
        ASSERT_EQ(ResolveVideoSettings(c.options, settings, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(settings.height, c.height);
        EXPECT_EQ(settings.fps, c.fps);
        EXPECT_EQ(settings.fps_mode, c.mode);
        EXPECT_EQ(settings.chroma, c.chroma);
        EXPECT_EQ(settings.lossless, c.lossless);
        // The level is ten times its usual number: 42 is the level 4.2 named when playback at
        // 2160p is refused.
        EXPECT_EQ(settings.h264_level, c.level);
    }
}

// The enlargement: whole factors copy pixels; otherwise a blend only ever mixes two neighbouring
// source pixels, and only at their boundary, over at most two output pixels.
TEST(RgbScaler, SharpEnlargement) {
    std::vector<uint32_t> picture(320 * 200);
    for (int y = 0; y < 200; ++y) {
        // A checkerboard: every pixel differs from its neighbours across and down, so a blend or a
        // shift by one pixel shows.
        for (int x = 0; x < 320; ++x) picture[y * 320 + x] = (x + y) % 2 ? 0x00FFFFFFu : 0;
    }
    RgbScaler twice;
    PrepareRgbScaler(twice, 640, 400);
    WidenRgbPicture(twice, picture.data());
    std::vector<uint32_t> out(640 * 400);
    ScaleRgbRows(twice, 0, 400, out.data(), 640);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            // Each source pixel becomes a 2x2 block: output 5,3 must equal source 2,1.
            ASSERT_EQ(out[y * 640 + x], picture[(y / 2) * 320 + x / 2]) << x << "," << y;
        }
    }
    RgbScaler hd;
    // 1440 / 320 is 4.5 and 1080 / 200 is 5.4, so neither axis has a whole factor and both need
    // blends.
    PrepareRgbScaler(hd, 1440, 1080);
    // For one axis, i0 and i1 name the two source pixels of each output pixel and w weighs the
    // second. An ASSERT in here leaves only the lambda, so the other axis is still checked.
    auto check_axis = [](const std::vector<int>& i0, const std::vector<int>& i1,
                         const std::vector<int>& w, int source) {
        std::vector<int> blends_at(source, 0);
        for (size_t x = 0; x < i0.size(); ++x) {
            // Weight 0 is a plain copy of i0, so i1 does not matter.
            if (w[x] == 0) continue;
            ASSERT_EQ(i1[x], i0[x] + 1) << x;
            ++blends_at[i0[x]];
        }
        for (int b : blends_at) EXPECT_LE(b, 2);
    };
    check_axis(hd.tables.col0, hd.tables.col1, hd.tables.colw, 320);
    check_axis(hd.tables.row0, hd.tables.row1, hd.tables.roww, 200);
}

}  // namespace
