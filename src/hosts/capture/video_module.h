// The video exporter as a module the program loads only for --video (kelvas5-video.so beside
// the program), so the window and the other runs do not load FFmpeg's hundred libraries. The
// module takes the program's own platform (it is linked with its symbols exported).
#pragma once
#include <optional>
#include <string>

#include "hosts/capture/video_settings.h"
#include "hosts/capture/capture_output.h"
#include "machine/machine_config.h"

struct VideoModule {
    // ResolveVideoSettings: false with *error, a wrong command line.
    bool (*resolveSettings)(const VideoOptions& options, VideoSettings& settings,
                            std::string* error);
    // Opens the file and the encoders; nullptr with *error set.
    CaptureOutput* (*start)(const VideoSettings& settings, const RefreshRate& refresh,
                            std::optional<double> escape_at_seconds, std::string* error);
    void (*destroy)(CaptureOutput* output);
};

// The module's one entry point, found by this name.
inline constexpr const char* VideoModuleEntry = "K5VideoModule";
extern "C" const VideoModule* K5VideoModule();
