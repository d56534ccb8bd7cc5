// The file name chooses the format; the height and the pixel shape choose the frame's size.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/capture/rgb_scaler.h"
#include "hosts/capture/video_settings.h"

namespace {

struct SizeCase {
    int height;
    PixelAspect aspect;
    VideoContainer container;
    int width_out;
    int height_out;
    bool rounded;
};

TEST(VideoSettings, FrameSizes) {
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
}

TEST(VideoSettings, TheExtensionChoosesTheFormat) {
    VideoContainer container{};
    std::string error;
    ASSERT_TRUE(ContainerForPath("out/demo.MP4", container, &error));
    EXPECT_EQ(container, VideoContainer::Mp4);
    ASSERT_TRUE(ContainerForPath("a.b/demo.mkv", container, &error));
    EXPECT_EQ(container, VideoContainer::Mkv);
    ASSERT_TRUE(ContainerForPath("demo.webm", container, &error));
    EXPECT_EQ(container, VideoContainer::Webm);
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
    EXPECT_EQ(rate.numerator, 125875);
    EXPECT_EQ(rate.denominator, 1796);
    VideoSettings sixty;
    sixty.fps = 60;
    rate = VideoFrameRate(sixty, RefreshRate{});
    EXPECT_EQ(rate.numerator, 60);
    EXPECT_EQ(rate.denominator, 1);
}

// The enlargement: whole factors copy pixels; otherwise a blend only ever mixes two neighbouring
// source pixels, and only at their boundary, over at most two output pixels.
TEST(RgbScaler, SharpEnlargement) {
    std::vector<uint32_t> picture(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) picture[y * 320 + x] = (x + y) % 2 ? 0x00FFFFFFu : 0;
    }
    RgbScaler twice;
    PrepareRgbScaler(twice, 640, 400);
    WidenRgbPicture(twice, picture.data());
    std::vector<uint32_t> out(640 * 400);
    ScaleRgbRows(twice, 0, 400, out.data(), 640);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(out[y * 640 + x], picture[(y / 2) * 320 + x / 2]) << x << "," << y;
        }
    }
    RgbScaler hd;
    PrepareRgbScaler(hd, 1440, 1080);
    auto check_axis = [](const std::vector<int>& i0, const std::vector<int>& i1,
                         const std::vector<int>& w, int source) {
        std::vector<int> blends_at(source, 0);
        for (size_t x = 0; x < i0.size(); ++x) {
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
