// kelvas5 --video: the files it writes, read back with ffprobe and ffmpeg. Short runs
// (--escape-at) at small sizes; the whole demo at 1080p is bench/video_vs_ffmpeg.sh's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/capture/frame_blend.h"
#include "hosts/capture/png.h"
#include "support/run_child.h"

namespace {

// Each test runs the program as a child process into its own temporary directory, reads the result
// back with ffprobe or ffmpeg, and compares it with what was asked for. For exact checks the
// reference is a second run with --record, whose numbered PNG frames and WAV samples are loaded
// into memory and matched pixel by pixel and byte by byte with the decoded video. Lossy files are
// measured against a lossless video of the same size instead. Both runs of a pair need matching
// start and end options, or their frames no longer line up.
constexpr double RefreshHz = 25175000.0 / 359200.0;
// The same rate as RefreshHz, about 70.086 a second, as an exact fraction: 25175000 and 359200
// both divided by 200. Frame counts and blends are worked out from this one, tolerances and
// rounding from the double.
constexpr FrameRate Vga{125875, 1796};

// The exit code is left for the caller to check, since the child's error text is useful only next
// to the check that failed.
ChildResult Kelvas5(const std::vector<std::string>& options) {
    ChildRun run;
    run.args = {BuildPath("kelvas5")};
    run.args.insert(run.args.end(), options.begin(), options.end());
    run.workDir = BuildPath("data");
    run.timeoutSeconds = 300;
    return RunChild(run);
}

// The tools are taken from /usr/bin, not looked up in PATH. Several callers use just the output,
// so there a failing tool shows up as missing or short data in a later size check.
ChildResult Tool(const std::string& name, const std::vector<std::string>& args) {
    ChildRun run;
    run.args = {"/usr/bin/" + name};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.timeoutSeconds = 300;
    return RunChild(run);
}

using Fields = std::map<std::string, std::string>;

// One map per video or audio stream, from ffprobe's compact output (MP4's chapters are also a
// data stream of their own).
std::vector<Fields> ProbeStreams(const std::string& path) {
    // The compact format prints one line per stream, like stream|codec_name=h264|width=160, with
    // tags as tag:DURATION=....
    ChildResult r = Tool("ffprobe", {"-v", "error", "-show_entries",
                                       "stream=codec_type,codec_name,pix_fmt,width,height,"
                                       "r_frame_rate,start_time,duration,profile:stream_tags="
                                       "DURATION",
                                       "-of", "compact", path});
    std::vector<Fields> streams;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        Fields fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            // The section name at the front of the line has no equals sign and is passed over. The
            // split is at the first one, so a value may itself contain more.
            size_t eq = part.find('=');
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (fields["codec_type"] != "data") streams.push_back(fields);
    }
    return streams;
}

// The stream's duration: MP4 has it per stream, Matroska as a tag "HH:MM:SS.nnnnnnnnn".
double Duration(const Fields& stream) {
    auto d = stream.find("duration");
    // ffprobe writes N/A for a duration it doesn't know, and std::stod would throw on that.
    if (d != stream.end() && d->second != "N/A") return std::stod(d->second);
    auto tag = stream.find("tag:DURATION");
    // No real stream lasts -1 seconds, so a missing duration fails the caller's comparison.
    if (tag == stream.end()) return -1;
    int h = 0, m = 0;
    double s = 0;
    // "00:00:02.500000000" gives h = 0, m = 0 and s = 2.5, so 2.5 seconds.
    std::sscanf(tag->second.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

// The order is whatever the directory iterator gives, so compare counts or sort first.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Every frame as 8-bit RGB, and every sample, as ffmpeg decodes them.
std::string DecodeVideo(const std::string& path) {
    return Tool("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
        .out;
}
// The samples come out as 16-bit little-endian with no header, which lets them be compared
// directly with the data part of a recorded WAV.
std::string DecodeAudio(const std::string& path) {
    return Tool("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}).out;
}

// A --record run's frames in colour (0x00RRGGBB) and its samples.
struct Recording {
    std::vector<std::vector<uint32_t>> frames;
    std::string samples;
};

Recording Record(const std::string& dir, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--record", dir};
    args.insert(args.end(), options.begin(), options.end());
    ChildResult r = Kelvas5(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Recording recording;
    // Frames are numbered from 0 without gaps, and the first missing number ends the recording.
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", i);
        if (!std::filesystem::exists(dir + name)) break;
        PalettedImage image;
        std::string error;
        EXPECT_TRUE(ReadPalettedPng(dir + name, image, &error)) << error;
        // 64000 pixels is one 320x200 picture.
        std::vector<uint32_t> rgb(64000);
        for (int p = 0; p < 64000; ++p) {
            // The palette holds three bytes per colour, so pixel value 5 finds its red, green and
            // blue at bytes 15, 16 and 17.
            const uint8_t* c = &image.palette[3 * image.pixels[p]];
            rgb[p] = static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
        }
        recording.frames.push_back(std::move(rgb));
    }
    std::ifstream wav(dir + "/audio.wav", std::ios::binary);
    std::stringstream bytes;
    bytes << wav.rdbuf();
    // The samples begin after a 44-byte WAV header. With a missing or shorter file substr throws,
    // which fails the test.
    recording.samples = bytes.str().substr(44);
    return recording;
}

// Packs pixels the same way as Record, so that whole frames compare with ==. A frame takes 192000
// bytes, so index 2 starts at byte 384000. Nothing here checks the length: callers compare the
// size of rgb24 first.
std::vector<uint32_t> DecodedFrame(const std::string& rgb24, size_t index) {
    std::vector<uint32_t> frame(64000);
    // Read as unsigned bytes, because a signed char of 0xFF would widen to -1 and set every higher
    // bit of the packed pixel.
    const auto* p = reinterpret_cast<const uint8_t*>(rgb24.data()) + index * 64000 * 3;
    for (int i = 0; i < 64000; ++i) {
        frame[i] = static_cast<uint32_t>(p[3 * i]) << 16 | p[3 * i + 1] << 8 | p[3 * i + 2];
    }
    return frame;
}

class VideoFiles : public testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir("k5-video"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(VideoFiles, LosslessMatroskaHoldsExactlyTheRecordedFramesAndSamples) {
    Recording recording = Record(dir_ + "/record", {"--escape-at", "2"});
    // Two seconds are about 140 refreshes. Without a lower limit, a run that recorded next to
    // nothing could still match its video.
    ASSERT_GT(recording.frames.size(), 100u);
    std::string video = dir_ + "/lossless.mkv";
    // 200 lines with square pixels is the recorded 320x200, so no scaling comes between the two
    // pictures.
    ChildResult r = Kelvas5(
        {"--video", video, "--video-height", "200", "--aspect", "square", "--escape-at", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string rgb = DecodeVideo(video);
    // Must stay ahead of the loop: it proves equal frame counts and keeps DecodedFrame within the
    // data.
    ASSERT_EQ(rgb.size(), recording.frames.size() * 64000 * 3);
    for (size_t i = 0; i < recording.frames.size(); ++i) {
        ASSERT_EQ(DecodedFrame(rgb, i), recording.frames[i]) << "frame " << i;
    }
    EXPECT_EQ(DecodeAudio(video), recording.samples);
}

TEST_F(VideoFiles, SixtyFramesASecondBlendTheRefreshesEachCovers) {
    Recording recording = Record(dir_ + "/record", {"--escape-at", "2"});
    std::string video = dir_ + "/sixty.mkv";
    ChildResult r = Kelvas5({"--video", video, "--video-height", "200", "--aspect", "square",
                             "--fps", "60", "--escape-at", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string rgb = DecodeVideo(video);
    int64_t refreshes = static_cast<int64_t>(recording.frames.size());
    int64_t frames = OutputFrameCount(refreshes, Vga, FrameRate{60, 1});
    ASSERT_EQ(rgb.size(), static_cast<size_t>(frames) * 64000 * 3);
    int mixed = 0;
    for (int64_t k = 0; k < frames; ++k) {
        std::vector<const uint32_t*> pictures;
        std::vector<uint32_t> weights;
        // At 60 frames a second each frame spans 70.086 / 60 = 1.168 refreshes: frame 0 covers all
        // of refresh 0 and the first 0.168 of refresh 1. Passing the number of refreshes keeps the
        // parts within the recording.
        for (const BlendPart& part : BlendParts(k, Vga, FrameRate{60, 1}, refreshes)) {
            pictures.push_back(recording.frames[part.refresh].data());
            weights.push_back(part.weight);
        }
        if (pictures.size() > 1) ++mixed;
        std::vector<uint32_t> expected(64000);
        // The expected picture comes from the blend functions in frame_blend.h, so this checks
        // that the written file agrees with them, not their arithmetic on its own.
        BlendPictures(pictures.data(), weights.data(), static_cast<int>(pictures.size()),
                      expected.data(), 64000);
        ASSERT_EQ(DecodedFrame(rgb, static_cast<size_t>(k)), expected) << "frame " << k;
    }
    // A frame lasts longer than a refresh, so nearly all of them should mix two or more. This
    // shows that the loop really compared blends and not plain copies.
    EXPECT_GT(mixed, frames / 2);
    // The same demo at the same speed: the same sound, sample for sample.
    EXPECT_EQ(DecodeAudio(video), recording.samples);
}

// --fps-mode nearest: every frame is exactly one recorded refresh, the one on screen at the
// frame's middle, and the frames run on to the same end as the blended ones.
TEST_F(VideoFiles, NearestFramesAreEachTheRefreshAtTheirMiddle) {
    Recording recording = Record(dir_ + "/record", {"--escape-at", "2"});
    std::string video = dir_ + "/nearest.mkv";
    ChildResult r = Kelvas5({"--video", video, "--video-height", "200", "--aspect", "square",
                               "--fps", "60", "--fps-mode", "nearest", "--escape-at", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string rgb = DecodeVideo(video);
    int64_t refreshes = static_cast<int64_t>(recording.frames.size());
    int64_t frames = OutputFrameCount(refreshes, Vga, FrameRate{60, 1});
    ASSERT_EQ(rgb.size(), static_cast<size_t>(frames) * 64000 * 3);
    int64_t skipped = 0;
    for (int64_t k = 0; k < frames; ++k) {
        // The last frame may reach past the end of the recording, so its middle is held to the
        // last refresh.
        int64_t refresh = std::min(MiddleRefresh(k, Vga, FrameRate{60, 1}), refreshes - 1);
        ASSERT_EQ(DecodedFrame(rgb, static_cast<size_t>(k)), recording.frames[refresh])
            << "frame " << k;
        // The middles lie 1.168 refreshes apart: frames 0 to 3 fall at 0.58, 1.75, 2.92 and 4.09,
        // so they show refreshes 0, 1, 2 and 4, and the jump over 3 counts as one skipped.
        if (k > 0 && refresh > MiddleRefresh(k - 1, Vga, FrameRate{60, 1}) + 1) ++skipped;
    }
    // 70 refreshes a second into 60 frames: one in seven is not shown.
    EXPECT_NEAR(static_cast<double>(skipped), refreshes / 7.0, 2);
    EXPECT_EQ(DecodeAudio(video), recording.samples);
}

// Every frame once, whatever its time stamps (WebM's are moved by the sound's pre-roll).
std::string DecodeEachFrame(const std::string& path) {
    // By default ffmpeg may repeat or drop frames to suit the time stamps. Psnr pairs bytes by
    // position, so a single extra frame would shift everything after it.
    return Tool("ffmpeg", {"-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"})
        .out;
}

// PSNR in RGB of a decoded video against the lossless one of the same size.
double Psnr(const std::string& rgb, const std::string& lossless) {
    // A difference in length fails the test, but the common part is still measured so that the
    // figure can be reported.
    EXPECT_EQ(rgb.size(), lossless.size());
    double squares = 0;
    size_t n = std::min(rgb.size(), lossless.size());
    for (size_t i = 0; i < n; ++i) {
        // Both bytes widen to int before the subtraction, so a negative difference doesn't wrap.
        double d = static_cast<uint8_t>(rgb[i]) - static_cast<uint8_t>(lossless[i]);
        squares += d * d;
    }
    // A mean squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB. Identical inputs
    // divide by zero and give infinity, which passes any lower limit; empty input gives 0.
    return n == 0 ? 0 : 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(n)));
}

// --video-chroma 444 is H.264 High 4:4:4 and VP9 profile 1, and keeps the picture far better than
// 4:2:0 (at 480x300 over 2 s: 35.6 against 30.6 dB in .mp4, 39.5 against 30.9 in .webm).
TEST_F(VideoFiles, FourFourFourKeepsTheColoursOfEveryPixel) {
    const std::vector<std::string> size = {"--video-height", "300",         "--aspect",
                                           "square",         "--escape-at", "2"};
    auto make = [&](const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args = {"--video", dir_ + "/" + name};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), size.begin(), size.end());
        ChildResult r = Kelvas5(args);
        // ASSERT_EQ can't be used here, as it returns without a value and this lambda returns the
        // path.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return dir_ + "/" + name;
    };
    // Made at the same 480x300 as the lossy files, so scaling is common to both sides and only the
    // encoding's loss is measured.
    std::string lossless = DecodeVideo(make("lossless.mkv", {}));
    ASSERT_FALSE(lossless.empty());
    struct Case {
        const char* extension;
        const char* profile_420;
        const char* profile_444;
    };
    for (const Case& c :
         {Case{".mp4", "High", "High 4:4:4 Predictive"}, Case{".webm", "Profile 0", "Profile 1"}}) {
        SCOPED_TRACE(c.extension);
        std::string half = make(std::string("half") + c.extension, {"--video-chroma", "420"});
        std::string full = make(std::string("full") + c.extension, {"--video-chroma", "444"});
        std::vector<Fields> h = ProbeStreams(half), f = ProbeStreams(full);
        ASSERT_FALSE(h.empty());
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(h[0].at("pix_fmt"), "yuv420p");
        EXPECT_EQ(h[0].at("profile"), c.profile_420);
        EXPECT_EQ(f[0].at("pix_fmt"), "yuv444p");
        EXPECT_EQ(f[0].at("profile"), c.profile_444);
        double half_db = Psnr(DecodeEachFrame(half), lossless);
        double full_db = Psnr(DecodeEachFrame(full), lossless);
        // The margin of 4 dB sits below the smaller of the two measured gaps, 5.0 dB for .mp4 and
        // 8.6 dB for .webm.
        EXPECT_GT(full_db, half_db + 4) << half_db << " dB at 4:2:0, " << full_db << " at 4:4:4";
    }
}

// Chapters where the scenes are first shown, in each container, named after them; the file's
// title and what made it; the list printed for a video's description. The Rotozoom chapter's
// frame is the one --start-at scene3 starts from, and the frame before it is not.
TEST_F(VideoFiles, ChaptersBeginOnTheScenesFirstRefreshes) {
    // Only the first frame of this recording is used, as the picture the Rotozoom chapter must
    // open on.
    Recording scene3 = Record(dir_ + "/scene3", {"--start-at", "scene3", "--escape-at", "31"});
    ASSERT_FALSE(scene3.frames.empty());
    const std::vector<std::string> run = {"--start-at", "scene2", "--escape-at", "32"};
    double rotozoom_at = -1;
    for (const char* name : {"c.mkv", "c.mp4", "c.webm"}) {
        SCOPED_TRACE(name);
        std::string path = dir_ + "/" + name;
        std::vector<std::string> args = {"--video", path, "--video-height", "120"};
        if (std::string(name) == "c.mkv") {
            // Only this file has its pixels compared, so it needs the recorded size; the other two
            // are only probed.
            args = {"--video", path, "--video-height", "200", "--aspect", "square"};
        }
        args.insert(args.end(), run.begin(), run.end());
        ChildResult r = Kelvas5(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("\nkelvas5: chapters:\n0:00 Credits\n0:15 Rotozoom\n"),
                  std::string::npos)
            << r.err;
        ChildResult probe = Tool("ffprobe", {"-v", "error", "-show_entries",
                                               "chapter=start_time,end_time:chapter_tags=title:"
                                               "format_tags=title,encoder,ENCODER",
                                               "-of", "compact", path});
        std::vector<std::string> chapters;
        std::map<std::string, std::string> format;
        std::istringstream lines(probe.out);
        std::string line;
        while (std::getline(lines, line)) {
            // rfind with position 0 can match only at the start of the line, so it is a prefix
            // test.
            if (line.rfind("chapter|", 0) == 0) chapters.push_back(line);
            if (line.rfind("format|", 0) == 0) {
                std::istringstream parts(line);
                std::string part;
                while (std::getline(parts, part, '|')) {
                    size_t eq = part.find('=');
                    if (eq != std::string::npos) format[part.substr(0, eq)] = part.substr(eq + 1);
                }
            }
        }
        ASSERT_EQ(chapters.size(), 2u) << probe.out;
        EXPECT_NE(chapters[0].find("start_time=0.000000|"), std::string::npos) << chapters[0];
        EXPECT_NE(chapters[0].find("tag:title=Credits"), std::string::npos) << chapters[0];
        EXPECT_NE(chapters[1].find("tag:title=Rotozoom"), std::string::npos) << chapters[1];
        double start = 0;
        // The 11 skips the characters of "start_time=", and sscanf stops at the next separator.
        std::sscanf(chapters[1].c_str() + chapters[1].find("start_time=") + 11, "%lf", &start);
        // The first container sets the time that the later ones must agree with.
        if (rotozoom_at < 0) rotozoom_at = start;
        // Matroska keeps milliseconds, MP4's chapters 100 ns.
        EXPECT_NEAR(start, rotozoom_at, 0.0015);
        EXPECT_EQ(format["tag:title"], "kelvas5");
        // Matroska's tags are in capitals.
        std::string encoder = format["tag:encoder"] + format["tag:ENCODER"];
        // Looking up an absent tag gives an empty string, so joining both spellings leaves the one
        // the container wrote.
        EXPECT_EQ(encoder.rfind("kelvas5 ", 0), 0u) << encoder;
        if (std::string(name) == "c.mkv") {
            std::string rgb = DecodeVideo(path);
            // Rounding takes up the millisecond precision: refresh 1051 begins at 14.9958 s, and a
            // stored 14.996 gives 1051.01, so 1051 again.
            size_t frame = static_cast<size_t>(std::lround(start * RefreshHz));
            ASSERT_LT((frame + 1) * 64000 * 3, rgb.size());
            EXPECT_EQ(DecodedFrame(rgb, frame), scene3.frames[0]);
            // Without this, a chapter placed too late in a run of equal pictures would pass.
            EXPECT_NE(DecodedFrame(rgb, frame - 1), scene3.frames[0]);
        }
    }
}

struct ContainerCase {
    const char* file;
    std::vector<std::string> options;
    const char* video_codec;
    const char* audio_codec;
    int width, height;
    // MP4 keeps the exact rate; Matroska and WebM store a frame's duration in nanoseconds
    // (14268123 ns), which ffprobe reads back as 23549/336.
    const char* frame_rate;
    // The same rate as a number, used for the length of one frame in the tolerances.
    double fps;
};

TEST_F(VideoFiles, EachContainerHoldsBothStreamsInStep) {
    const ContainerCase cases[] = {
        {"a.mp4", {}, "h264", "aac", 160, 120, "125875/1796", RefreshHz},
        {"b.mkv", {}, "ffv1", "flac", 160, 120, "23549/336", RefreshHz},
        {"c.webm", {}, "vp9", "opus", 160, 120, "23549/336", RefreshHz},
        {"d.mp4", {"--fps", "60", "--aspect", "square"}, "h264", "aac", 192, 120, "60/1", 60},
        {"e.webm", {"--fps", "24"}, "vp9", "opus", 160, 120, "24/1", 24},
    };
    // Must agree with the --escape-at text passed below.
    constexpr double Seconds = 2.5;
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = dir_ + "/" + c.file;
        std::vector<std::string> args = {"--video", path,          "--video-height",
                                         "120",     "--escape-at", "2.5"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ChildResult r = Kelvas5(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("kelvas5: wrote " + path + ": "), std::string::npos) << r.err;
        std::vector<Fields> streams = ProbeStreams(path);
        ASSERT_EQ(streams.size(), 2u);
        const Fields& v = streams[0];
        const Fields& a = streams[1];
        EXPECT_EQ(v.at("codec_name"), c.video_codec);
        EXPECT_EQ(a.at("codec_name"), c.audio_codec);
        EXPECT_EQ(v.at("width"), std::to_string(c.width));
        EXPECT_EQ(v.at("height"), std::to_string(c.height));
        EXPECT_EQ(v.at("r_frame_rate"), c.frame_rate);
        double frame = 1.0 / c.fps;
        // Start together, end within one frame of each other, about when Escape came.
        EXPECT_NEAR(std::stod(v.at("start_time")), std::stod(a.at("start_time")), frame);
        EXPECT_NEAR(Duration(v), Duration(a), frame);
        // Allows two refreshes for the moment of Escape and one output frame for rounding: about
        // 0.070 s at 24 frames a second.
        EXPECT_NEAR(Duration(v), Seconds, 2.0 / RefreshHz + frame);
        // Decodes both streams to the end and discards the result. At this log level a sound file
        // prints nothing, so any text is a failure.
        ChildResult decode = Tool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.err, "");
    }
    // Nothing but the files themselves: no temporary file is left beside them.
    EXPECT_EQ(FilesIn(dir_).size(), std::size(cases));
}

}  // namespace
