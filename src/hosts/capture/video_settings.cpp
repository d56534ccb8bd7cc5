/*
 * Turns the --video options into checked settings, and derives the frame size and frame rate from
 * them. ResolveVideoSettings is the way in: it takes the container from the path's extension,
 * copies or parses the options, lets --video-for fill what was left out, and ends with
 * CheckVideoSettings, which knows each codec's ranges. The first problem stops it with false and a
 * message in *error, and the settings are then only partly filled. ComputeVideoFrameSize and
 * VideoFrameRate keep no state, so the exporter can call them again on the finished settings and
 * get the same answers.
 */
#include "hosts/capture/video_settings.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for bytes above 127 where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsX264Preset(const std::string& name) {
    static const char* const Presets[] = {"ultrafast", "superfast", "veryfast", "faster",
                                          "fast",      "medium",    "slow",     "slower",
                                          "veryslow",  "placebo"};
    return std::any_of(std::begin(Presets), std::end(Presets),
                       [&](const char* p) { return name == p; });
}

// --video-height: a whole number, and one the encoders take.
bool ParseHeight(const std::string& text, int& height, std::string* error) {
    constexpr int Lowest = 50;
    constexpr int Highest = 4320;
    // Digits only, so a sign, a space or a fraction is refused. The limit of nine keeps std::stoi
    // from throwing: 999999999 still fits a 32-bit int.
    bool digits = !text.empty() && text.size() <= 9 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
        *error = "--video-height " + text + ": H is not a whole number (" + std::to_string(Lowest) +
                 " to " + std::to_string(Highest) + ")";
        return false;
    }
    // `height` is overwritten before the range check, so after false it may hold a refused value.
    height = std::stoi(text);
    if (height < Lowest || height > Highest) {
        *error = "--video-height " + text + ": H must be from " + std::to_string(Lowest) + " to " +
                 std::to_string(Highest);
        return false;
    }
    return true;
}

// The H.264 levels a hardware decoder of 1080p takes: their macroblocks a second and a frame.
struct H264Level {
    // The level times ten: 41 is level 4.1.
    int tenths;
    int64_t macroblocks_per_second;
    int64_t frame_macroblocks;
};
// Lowest level first: the search in ResolveVideoSettings stops at the first one that fits.
constexpr H264Level PlaybackLevels[] = {{41, 245760, 8192}, {42, 522240, 8704}};

// What --video-for sets, where the option was not given.
void ApplyPurpose(const VideoOptions& options, VideoSettings& settings) {
    // An fps of 0 and an empty string mean that the option was not given. An empty or other
    // purpose changes nothing.
    if (options.purpose == "upload") {
        // The largest frames upload sites take get their best re-encoding; 60 whole refreshes a
        // second keep the pixels sharp through it.
        if (options.height.empty()) settings.height = 2160;
        if (options.fps == 0) settings.fps = 60;
        if (options.fps_mode.empty()) settings.fps_mode = FpsMode::Nearest;
    } else if (options.purpose == "playback") {
        if (options.height.empty()) settings.height = 1080;
        if (options.fps == 0) settings.fps = 60;
        if (options.fps_mode.empty()) settings.fps_mode = FpsMode::Nearest;
    } else if (options.purpose == "archive") {
        // Set without looking at the options: ResolveVideoSettings has already refused a
        // --video-crf or --video-chroma that this would silently override.
        settings.lossless = true;
        settings.chroma = VideoChroma::Rgb;
    }
}

}  // namespace

// The order of steps counts. The container must be known before the chroma is settled, and the
// purpose must be applied before the frame rate and the level are checked, since it may supply
// both the height and the rate.
bool ResolveVideoSettings(const VideoOptions& options, VideoSettings& settings,
                          std::string* error) {
    settings = VideoSettings{};
    settings.path = options.path;
    if (!ContainerForPath(options.path, settings.container, error)) return false;
    settings.aspect = options.aspect;
    settings.fps = options.fps;
    settings.crf = options.crf;
    settings.preset = options.preset;
    if (!options.height.empty() && !ParseHeight(options.height, settings.height, error)) {
        return false;
    }
    // Only these two spellings change anything here; other text leaves the default in place.
    if (options.chroma == "444") settings.chroma = VideoChroma::Yuv444;
    if (options.fps_mode == "nearest") settings.fps_mode = FpsMode::Nearest;
    if (settings.container == VideoContainer::Mkv) {
        if (!options.chroma.empty()) {
            *error = "--video-chroma is for .mp4 and .webm; .mkv keeps the RGB itself";
            return false;
        }
        settings.chroma = VideoChroma::Rgb;
    }
    // Matroska is left out because its own rules cover both options: --video-chroma was refused
    // just above, and CheckVideoSettings refuses --video-crf.
    if (options.purpose == "archive" && settings.container != VideoContainer::Mkv &&
        (options.crf || !options.chroma.empty())) {
        *error = std::string("--video-for archive is lossless: ") +
                 (options.crf ? "--video-crf" : "--video-chroma") + " does not apply";
        return false;
    }
    ApplyPurpose(options, settings);
    // Tested after the purpose is applied, so --fps-mode is accepted without --fps when
    // --video-for upload or playback has set 60.
    if (settings.fps == 0 && !options.fps_mode.empty()) {
        *error = "--fps-mode chooses how --fps makes its frames from the refreshes: it needs --fps";
        return false;
    }
    if (options.purpose == "playback" && settings.container == VideoContainer::Mp4) {
        // The size after rounding, computed as the exporter does for the encoder, so the level is
        // judged on the frames that will be encoded.
        VideoFrameSize size = ComputeVideoFrameSize(settings.height, settings.aspect,
                                                    settings.container, settings.chroma);
        // A macroblock is 16x16 pixels and a partly covered one counts whole. 1440x1080 gives 90 x
        // 68 = 6120.
        int64_t macroblocks =
            static_cast<int64_t>((size.width + 15) / 16) * ((size.height + 15) / 16);
        int fps = settings.fps > 0 ? settings.fps : 71;
        for (const H264Level& level : PlaybackLevels) {
            // Both limits must hold. 6120 macroblocks at 60 fps are 367200 a second: too many for
            // level 4.1 (245760), within 4.2 (522240). At 30 fps they are 183600, and 4.1 is
            // enough.
            if (macroblocks <= level.frame_macroblocks &&
                macroblocks * fps <= level.macroblocks_per_second) {
                settings.h264_level = level.tenths;
                break;
            }
        }
        if (settings.h264_level == 0) {
            *error = "--video-for playback keeps to H.264 level 4.2, which " +
                     std::to_string(size.width) + "x" + std::to_string(size.height) + " at " +
                     (settings.fps > 0 ? std::to_string(settings.fps) : std::string("70.086")) +
                     " fps exceeds";
            return false;
        }
    }
    return CheckVideoSettings(settings, error);
}

bool ContainerForPath(const std::string& path, VideoContainer& container, std::string* error) {
    // Only the last path component is searched, so a dot in a directory name is not taken for an
    // extension. Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    // A leading dot alone makes a hidden file, not an extension: ".mp4" is refused, while
    // "clip.MP4" is accepted as ".mp4".
    std::string extension = dot == std::string::npos || dot == 0 ? "" : Lower(name.substr(dot));
    if (extension == ".mp4") {
        container = VideoContainer::Mp4;
    } else if (extension == ".mkv") {
        container = VideoContainer::Mkv;
    } else if (extension == ".webm") {
        container = VideoContainer::Webm;
    } else {
        *error = "--video " + path +
                 ": the file's extension chooses the format: .mp4 (H.264 and AAC), "
                 ".mkv (lossless FFV1 and FLAC) or .webm (VP9 and Opus)";
        return false;
    }
    return true;
}

// An unset crf or an empty preset passes for every container.
bool CheckVideoSettings(const VideoSettings& settings, std::string* error) {
    switch (settings.container) {
        case VideoContainer::Mp4:
            if (settings.crf && (*settings.crf < 0 || *settings.crf > 51)) {
                *error = "--video-crf for H.264 is 0 to 51";
                return false;
            }
            if (!settings.preset.empty() && !IsX264Preset(settings.preset)) {
                *error =
                    "--video-preset for H.264 is one of ultrafast, superfast, veryfast, "
                    "faster, fast, medium, slow, slower, veryslow, placebo";
                return false;
            }
            return true;
        case VideoContainer::Webm:
            if (settings.crf && (*settings.crf < 0 || *settings.crf > 63)) {
                *error = "--video-crf for VP9 is 0 to 63";
                return false;
            }
            // Exactly one digit, compared as a character, so "08" and "-1" are refused.
            if (!settings.preset.empty() &&
                (settings.preset.size() != 1 || settings.preset[0] < '0' ||
                 settings.preset[0] > '8')) {
                *error = "--video-preset for VP9 is libvpx's speed, 0 (slowest) to 8";
                return false;
            }
            return true;
        case VideoContainer::Mkv:
            if (settings.crf || !settings.preset.empty()) {
                *error = "--video-crf and --video-preset do not apply to .mkv, which is lossless";
                return false;
            }
            return true;
    }
    return true;
}

VideoFrameSize ComputeVideoFrameSize(int height, PixelAspect aspect, VideoContainer container,
                                     VideoChroma chroma) {
    int shape_w = aspect == PixelAspect::FourThree ? 4 : 8;
    int shape_h = aspect == PixelAspect::FourThree ? 3 : 5;
    VideoFrameSize size;
    size.height = height;
    // Adding half the divisor rounds the width to the nearest pixel: height 481 at 4:3 gives (1924
    // + 1) / 3 = 641. The product is taken in 64 bits so that it cannot overflow an int.
    size.width = static_cast<int>((static_cast<int64_t>(height) * shape_w + shape_h / 2) / shape_h);
    // Only 4:2:0 shares one colour sample between two columns and two rows; the other formats keep
    // odd sizes.
    if (container == VideoContainer::Mkv || chroma != VideoChroma::Yuv420) return size;
    // Clearing the lowest bit rounds down, so 641x481 becomes 640x480; the minimum of 2 keeps a
    // size of 1 from becoming 0.
    int w = std::max(2, size.width & ~1);
    int h = std::max(2, size.height & ~1);
    if (w != size.width || h != size.height) {
        size.note = "kelvas5: " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                    " rounded to " + std::to_string(w) + "x" + std::to_string(h) + ": " +
                    (container == VideoContainer::Mp4 ? "H.264" : "VP9") +
                    " at 4:2:0 needs even sizes";
        size.width = w;
        size.height = h;
    }
    return size;
}

// Without a chosen fps the video runs at the refresh rate itself, kept as an exact fraction in
// lowest terms so that no drift builds up against the sound. The exporter passes default settings
// to get the refresh rate in this form.
FrameRate VideoFrameRate(const VideoSettings& settings, const RefreshRate& refresh) {
    if (settings.fps > 0) return FrameRate{settings.fps, 1};
    uint64_t divisor = std::gcd(refresh.numerator, refresh.denominator);
    return FrameRate{static_cast<int64_t>(refresh.numerator / divisor),
                     static_cast<int64_t>(refresh.denominator / divisor)};
}

const char* VideoCodecNames(VideoContainer container) {
    switch (container) {
        case VideoContainer::Mp4:
            return "H.264 and AAC in MP4";
        case VideoContainer::Mkv:
            return "FFV1 and FLAC in Matroska";
        case VideoContainer::Webm:
            return "VP9 and Opus in WebM";
    }
    return "";
}
