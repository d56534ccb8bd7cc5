// What --video writes: the container and codecs (chosen by the file's extension), the frame size
// and the frame rate. Plain values and checks, no FFmpeg.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "hosts/shared/pixel_aspect.h"
#include "machine/machine_config.h"

enum class VideoContainer {
    Mp4,   // H.264 (libx264) and AAC
    Mkv,   // FFV1 in RGB and FLAC: lossless
    Webm,  // VP9 (libvpx) and Opus
};

// How the colours are stored: Y'CbCr with the colour at half resolution both ways (4:2:0, what
// every player takes) or at every pixel (4:4:4); or, for a lossless file, the RGB itself.
enum class VideoChroma { Yuv420, Yuv444, Rgb };

// How --fps makes a frame from the refreshes it covers: each weighted by its time on screen
// (smooth motion, doubled outlines), or the one on screen at the frame's middle (sharp, uneven
// cadence).
enum class FpsMode { Blend, Nearest };

struct VideoSettings {
    std::string path;
    VideoContainer container = VideoContainer::Mp4;
    int height = 1080;  // --video-height
    PixelAspect aspect = PixelAspect::FourThree;
    int fps = 0;                               // --fps; 0: one frame per emulated refresh
    FpsMode fps_mode = FpsMode::Blend;         // --fps-mode
    VideoChroma chroma = VideoChroma::Yuv420;  // --video-chroma; Rgb for .mkv and lossless
    bool lossless = false;                     // --video-for archive
    int h264_level = 0;                        // in tenths (42: 4.2); 0: libx264's own choice
    std::optional<int> crf;                    // --video-crf
    std::string preset;                        // --video-preset
};

// The --video options as the command line gives them; empty or unset where not given.
struct VideoOptions {
    std::string path;      // --video
    std::string purpose;   // --video-for: upload, playback or archive
    std::string height;    // --video-height
    std::string chroma;    // --video-chroma: 420 or 444
    std::string fps_mode;  // --fps-mode: blend or nearest
    int fps = 0;           // --fps (checked by the command line)
    std::optional<int> crf;
    std::string preset;
    PixelAspect aspect = PixelAspect::FourThree;
};

// The settings for the options: the container by the extension, the preset of --video-for
// with every option given explicitly in its place, then the checks of CheckVideoSettings. False
// with *error, one line saying what is wrong.
bool ResolveVideoSettings(const VideoOptions& options, VideoSettings& settings, std::string* error);

// The container for a file name's extension (case-insensitive); false with *error listing the
// extensions that are known.
bool ContainerForPath(const std::string& path, VideoContainer& container, std::string* error);

// Checks the options that depend on the container (CRF and preset ranges); false with *error.
bool CheckVideoSettings(const VideoSettings& settings, std::string* error);

struct VideoFrameSize {
    int width = 0;
    int height = 0;
    std::string note;  // one line when the size asked for was rounded for the codec, else empty
};

// H*4/3 x H at 4:3, H*8/5 x H with square pixels (to the nearest pixel), then rounded down to
// even sizes where the codec stores colour at half resolution (4:2:0).
VideoFrameSize ComputeVideoFrameSize(int height, PixelAspect aspect, VideoContainer container,
                                     VideoChroma chroma = VideoChroma::Yuv420);

// An exact frame rate in Hz.
struct FrameRate {
    int64_t numerator = 0;
    int64_t denominator = 1;
};
// The output's rate: the emulated display's (in lowest terms) or --fps.
FrameRate VideoFrameRate(const VideoSettings& settings, const RefreshRate& refresh);

// Names for messages: "H.264 and AAC in MP4" and the like.
const char* VideoCodecNames(VideoContainer container);
