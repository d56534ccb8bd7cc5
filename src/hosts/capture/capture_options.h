// A capture run's outputs: none (--offline), the frames and audio.wav (--record) or a video file
// (--video, through the video module's output).
#pragma once
#include <string>

#include "hosts/shared/pixel_aspect.h"

class CaptureOutput;

struct CaptureOptions {
    bool offline = false;
    std::string recordDir;   // --record DIR
    bool overwrite = false;  // --overwrite: replace an earlier recording in DIR
    // --video: the exporter, kept alive by the caller until the run returns.
    CaptureOutput* video = nullptr;
    PixelAspect aspect = PixelAspect::FourThree;  // for the recorder's ffmpeg line

    bool Wanted() const { return offline || !recordDir.empty() || video != nullptr; }
};
