// --video FILE: the capture output that turns the virtual clock's refreshes and mix into a video
// file. Each refresh becomes a 320x200 colour picture here, on the program's thread; the output
// frames are made from them (one per refresh, or blended for --fps) and handed to the encoder.
#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "hosts/capture/video_chapters.h"
#include "hosts/capture/video_encoder.h"
#include "hosts/capture/video_file.h"
#include "hosts/capture/video_progress.h"
#include "hosts/capture/video_settings.h"
#include "hosts/capture/capture_output.h"

class VideoExporter : public CaptureOutput {
public:
    // Opens the file and the encoders before the run, so a target that cannot be written is
    // reported before anything is rendered; false with *error set.
    bool Start(const VideoSettings& settings, const RefreshRate& refresh,
               std::optional<double> escape_at_seconds, std::string* error);

    HostStatus Frame(const DisplayFrame& frame) override;
    void Audio(const int16_t* stereo, uint64_t frames) override;
    void BeforeConsoleLine() override { progress_.Break(); }
    void Finish(ProcessExit& result) override;

private:
    HostStatus TakeFrame(const DisplayFrame& frame);
    bool SubmitNextFrame(int64_t refreshes);
    void ShowProgress(bool complete);
    HostStatus FailRun();

    VideoSettings settings_;
    VideoFrameSize size_;
    FrameRate in_;   // the emulated refresh rate
    FrameRate out_;  // the video's
    std::optional<double> escape_at_;
    VideoFile file_;
    VideoEncoder encoder_;
    VideoProgress progress_;
    // The refreshes that frames still to be made need, oldest first.
    std::deque<std::pair<int64_t, std::shared_ptr<const ColourPicture>>> recent_;
    int64_t refreshes_ = 0;
    int64_t next_output_ = 0;
    double music_seconds_ = 0;
    std::vector<VideoChapter> chapters_;
    bool failed_ = false;
};
