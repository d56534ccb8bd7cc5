#include "hosts/capture/video_exporter.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <new>

#include "hosts/capture/frame_blend.h"
#include "hosts/shared/process.h"
#include "machine/diag.h"
#include "machine/retrace_clock.h"
#include "machine/transport.h"
#include "machine/transport_run.h"
#include "music/kit.h"

bool VideoExporter::Start(const VideoSettings& settings, const RefreshRate& refresh,
                          std::optional<double> escape_at_seconds, std::string* error) {
    settings_ = settings;
    escape_at_ = escape_at_seconds;
    in_ = VideoFrameRate(VideoSettings{}, refresh);
    out_ = VideoFrameRate(settings, refresh);
    size_ = ComputeVideoFrameSize(settings.height, settings.aspect, settings.container,
                                  settings.chroma);
    if (!size_.note.empty()) std::fprintf(stderr, "%s\n", size_.note.c_str());
    if (!file_.Open(settings.path, error)) return false;
    if (!encoder_.Open(settings, size_, out_, file_, error)) {
        file_.Discard();
        return false;
    }
    return true;
}

HostStatus VideoExporter::Frame(const DisplayFrame& frame) {
    if (failed_) return HostStatus::Ok();
    try {
        return TakeFrame(frame);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        progress_.Break();
        return HostStatus::End(1, "kelvas5: out of memory for the video's pictures\n");
    }
}

HostStatus VideoExporter::TakeFrame(const DisplayFrame& frame) {
    DacColours colours;
    DacToColours(frame.dac, colours);
    auto picture = std::make_shared<ColourPicture>(DisplayPixels);
    for (int i = 0; i < DisplayPixels; ++i) (*picture)[i] = colours[frame.pixels[i]];
    recent_.emplace_back(frame.index, std::move(picture));
    refreshes_ = frame.index + 1;
    if (uint32_t ms = KitPlayingLengthMs()) music_seconds_ = ms / 1000.0;
    while (RefreshesNeeded(next_output_, in_, out_, settings_.fps_mode) <= refreshes_) {
        if (!SubmitNextFrame(refreshes_)) return FailRun();
    }
    ShowProgress(false);
    return HostStatus::Ok();
}

void VideoExporter::Audio(const int16_t* stereo, uint64_t frames) {
    if (!failed_) encoder_.AddAudio(stereo, frames);
}

// Output frame `next_output_` from the refreshes it covers, of `refreshes` shown so far; then
// the refreshes no later frame needs are let go.
bool VideoExporter::SubmitNextFrame(int64_t refreshes) {
    PictureJob job;
    job.index = next_output_;
    for (const BlendPart& part :
         BlendParts(next_output_, in_, out_, refreshes, settings_.fps_mode)) {
        for (const auto& [index, picture] : recent_) {
            if (index == part.refresh) {
                job.pictures.push_back(picture);
                job.weights.push_back(part.weight);
            }
        }
    }
    if (job.pictures.empty() || !encoder_.Submit(std::move(job))) return false;
    ++next_output_;
    int64_t first = FirstRefresh(next_output_, in_, out_, settings_.fps_mode);
    // The newest stays: a last frame past the refreshes is made of it.
    while (recent_.size() > 1 && recent_.front().first < first) recent_.pop_front();
    return true;
}

// The length is estimated by the music's (or --escape-at), less a later start (--start-at); the
// demo may end before the music.
void VideoExporter::ShowProgress(bool complete) {
    double done = static_cast<double>(encoder_.framesEncoded()) * out_.denominator / out_.numerator;
    double total = music_seconds_;
    if (escape_at_ && (total == 0 || *escape_at_ < total)) total = *escape_at_;
    int64_t first = FirstRecordedRefresh();
    if (total > 0 && first != INT64_MAX) {
        double start = static_cast<double>(first) * static_cast<double>(RefreshPeriodTicks()) /
                       static_cast<double>(TicksPerSecond());
        total = std::max(total - start, 0.0);
    }
    if (complete) total = done;
    progress_.Update(encoder_.framesEncoded(), done, total, complete);
}

HostStatus VideoExporter::FailRun() {
    failed_ = true;
    progress_.Break();
    return HostStatus::End(1, "kelvas5: " + encoder_.error() + "\n");
}

void VideoExporter::Finish(ProcessExit& result) {
    auto fail = [&](const std::string& message, int code) {
        encoder_.Abort();
        file_.Discard();
        progress_.Break();
        result.report += message;
        if (result.code == 0) result.code = code;
    };
    if (failed_ || encoder_.failed()) {
        // The run already ended on the failure and says why.
        fail(failed_ ? "" : "kelvas5: " + encoder_.error() + "\n", 1);
        return;
    }
    if (result.code != 0 && ExitSignal() == 0) {
        // The run itself failed (a runtime error, the hour limit): no video of it.
        fail("kelvas5: " + file_.target() + " not written\n", 1);
        return;
    }
    if (refreshes_ == 0) {
        fail("kelvas5: no refresh was shown; " + file_.target() + " not written\n",
             ExitSignal() != 0 ? 128 + ExitSignal() : 1);
        return;
    }
    int signal = ExitSignal();
    int signals_before = ExitSignalCount();
    DiagnosticLog("video finishing refreshes=%lld", static_cast<long long>(refreshes_));
    // The last frame may run past the last refresh: it is made of what it covers.
    int64_t total = OutputFrameCount(refreshes_, in_, out_);
    while (next_output_ < total && SubmitNextFrame(refreshes_)) {
    }
    // The sound lasts as long as the refreshes, in whole samples.
    uint64_t audio_frames = static_cast<uint64_t>(static_cast<unsigned __int128>(refreshes_) *
                                                  in_.denominator * 44100 / in_.numerator);
    int64_t scene_first[VideoSceneCount];
    for (int scene = 1; scene <= VideoSceneCount; ++scene) {
        scene_first[scene - 1] = SceneFirstRefresh(scene);
    }
    int64_t first = FirstRecordedRefresh();
    chapters_ = ChaptersFor(scene_first, first == INT64_MAX ? 0 : first, refreshes_);
    encoder_.BeginFinish(audio_frames, chapters_, in_, refreshes_);
    // A request that comes while the encoders flush (polled: a signal handler cannot wake a
    // condition variable) gives the file up.
    auto stopped = [&] {
        if (ExitSignalCount() == signals_before) return false;
        int again = ExitSignal();
        fail("kelvas5: stopped while finishing; " + file_.target() + " not written\n", 1);
        result.code = 128 + again;
        return true;
    };
    bool done = false;
    while (!done) {
        done = encoder_.WaitFinished(100);
        ShowProgress(false);
        if (stopped()) return;
    }
    if (encoder_.failed()) {
        fail("kelvas5: " + encoder_.error() + "\n", 1);
        return;
    }
    ShowProgress(true);
    encoder_.Abort();  // joins the threads, which are done
    std::string error;
    if (!file_.Commit(&error)) {
        fail("kelvas5: " + error + "\n", 1);
        return;
    }
    double seconds = static_cast<double>(next_output_) * out_.denominator / out_.numerator;
    char line[512];
    std::snprintf(line, sizeof line, "kelvas5: wrote %s: %s, %.2f s, %dx%d, %s",
                  file_.target().c_str(), ByteCount(file_.size()).c_str(), seconds, size_.width,
                  size_.height, VideoCodecNames(settings_.container));
    progress_.End(line);
    if (signal != 0) {
        // Interrupted: the file is whole, but shorter than the demo.
        char note[256];
        std::snprintf(note, sizeof note, "kelvas5: interrupted (%s); the video ends at %.2f s\n",
                      ExitSignalName(signal), seconds);
        result.report += note;
        if (result.code == 0) result.code = 128 + signal;
    }
    // Ready to paste into the video's description.
    if (!chapters_.empty()) {
        result.report += "kelvas5: chapters:\n" + ChapterList(chapters_, in_);
    }
}
