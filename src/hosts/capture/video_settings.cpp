/*
 * Turns the --video options into values the encoder can use, and rejects combinations the chosen
 * container does not support. The container comes first, from the file name, because the checks of
 * CRF and preset, the rounding of the frame size and the codec names in messages depend on it. The
 * functions keep no state, and the two that can fail return false with a message.
 */
#include "hosts/capture/video_settings.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace {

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

}  // namespace

bool ContainerForPath(const std::string& path, VideoContainer& container, std::string* error) {
    // Only the last path component is searched, so a dot in a directory name does not count.
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".mp4" alone is refused, while
    // "a.b.MP4" gives ".mp4".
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

bool CheckVideoSettings(const VideoSettings& settings, std::string* error) {
    switch (settings.container) {
        case VideoContainer::Mp4:
            // An unset CRF passes; the range is tested only when the option was given.
            if (settings.crf && (*settings.crf < 0 || *settings.crf > 51)) {
                *error = "--video-crf for H.264 is 0 to 51";
                return false;
            }
            if (!settings.preset.empty() && !IsX264Preset(settings.preset)) {
                *error = "--video-preset for H.264 is one of ultrafast, superfast, veryfast, "
                         "faster, fast, medium, slow, slower, veryslow, placebo";
                return false;
            }
            return true;
        case VideoContainer::Webm:
            if (settings.crf && (*settings.crf < 0 || *settings.crf > 63)) {
                *error = "--video-crf for VP9 is 0 to 63";
                return false;
            }
            // The preset stays text, so it must be exactly one digit: "08" and "-1" are refused by
            // their length, "9" by its value.
            if (!settings.preset.empty() &&
                (settings.preset.size() != 1 || settings.preset[0] < '0' ||
                 settings.preset[0] > '8')) {
                *error = "--video-preset for VP9 is libvpx's speed, 0 (slowest) to 8";
                return false;
            }
            return true;
        case VideoContainer::Mkv:
            // Being given at all is the error here, whatever the value.
            if (settings.crf || !settings.preset.empty()) {
                *error = "--video-crf and --video-preset do not apply to .mkv, which is lossless";
                return false;
            }
            return true;
    }
    return true;
}

VideoFrameSize ComputeVideoFrameSize(int height, PixelAspect aspect, VideoContainer container) {
    int shape_w = aspect == PixelAspect::FourThree ? 4 : 8;
    int shape_h = aspect == PixelAspect::FourThree ? 3 : 5;
    VideoFrameSize size;
    size.height = height;
    // Adding half the divisor rounds to the nearest pixel. A height of 1080 gives (4320 + 1) / 3 =
    // 1440 at 4:3 and (8640 + 2) / 5 = 1728 at 8:5. The product is taken in 64 bits so that a
    // large height does not overflow.
    size.width = static_cast<int>((static_cast<int64_t>(height) * shape_w + shape_h / 2) / shape_h);
    // The lossless format keeps the exact size, odd or not, because it stores RGB without halving
    // the colour.
    if (container == VideoContainer::Mkv) return size;
    // Clearing the lowest bit rounds down to even, and 2 is the smallest size allowed. A height of
    // 601 at 4:3 gives 801x601, which becomes 800x600 with a note; sizes already even leave the
    // note empty.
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

FrameRate VideoFrameRate(const VideoSettings& settings, const RefreshRate& refresh) {
    if (settings.fps > 0) return FrameRate{settings.fps, 1};
    // Dividing by the greatest common divisor keeps the rate exact, with no rounding to a decimal
    // that would drift from the emulated clock: 140/2 becomes 70/1.
    uint64_t divisor = std::gcd(refresh.numerator, refresh.denominator);
    return FrameRate{static_cast<int64_t>(refresh.numerator / divisor),
                     static_cast<int64_t>(refresh.denominator / divisor)};
}

// The strings are literals, so the pointer stays valid and the caller must not free it.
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
