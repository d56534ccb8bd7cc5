#include "hosts/capture/capture_host.h"

#include <cstdio>
#include <string>

#include "hosts/capture/capture_output.h"
#include "hosts/capture/recorder.h"
#include "hosts/shared/process.h"
#include "hosts/shared/run_program.h"
#include "machine/host_port.h"
#include "machine/runtime.h"
#include "machine/transport_run.h"

namespace {

// The run's video output, if any (the program's thread only).
CaptureOutput* Video = nullptr;

HostStatus CaptureFrame(const DisplayFrame& frame) {
    if (Video != nullptr) return Video->Frame(frame);
    return RecordFrame(frame);
}

// Clock samples of the mix handed over since the run's start (the program's thread).
uint64_t MixedFrames = 0;

// The mix goes to the video's sound and audio.wav; a run that starts at a later moment
// (--start-at) has its sound from its first frame's sample on.
void CaptureMix(const int16_t* stereo, uint64_t frames) {
    uint64_t at = MixedFrames;
    MixedFrames += frames;
    uint64_t first = FirstRecordedSample();
    if (MixedFrames <= first) return;
    if (at < first) {
        stereo += 2 * (first - at);
        frames -= first - at;
    }
    if (Video != nullptr) Video->Audio(stereo, frames);
    RecordAudio(stereo, frames);
}

void ResetCapture() {
    ResetRecorder();
    MixedFrames = 0;
}

// Nothing is shown or heard: the frames go to the recorder or the video output, the mix to
// audio.wav or the video's sound.
const HostPort CapturePort = {
    .wait_until = SleepUntilSteadyNs,
    .show_picture = [](bool) {},
    .picture_settled = [] { return true; },
    .frame_begun = CaptureFrame,
    .console_line =
        [] {
            if (Video != nullptr) Video->BeforeConsoleLine();
        },
    .virtual_clock_moved = nullptr,
    .audio_open =
        [](AudioFill, void*, AudioOutputInfo&, std::string* reason) {
            if (reason != nullptr) *reason = "no audio output on the virtual clock";
            return false;
        },
    .audio_close = [] {},
    .audio_lost = [](std::string*) { return false; },
    .audio_heard_frames = [](uint64_t&) { return false; },
    .audio_mixed = CaptureMix,
    .reset = ResetCapture,
};

// --offline: nobody takes the frames, so the machine makes none.
HostPort OfflinePort() {
    HostPort port = CapturePort;
    port.frame_begun = nullptr;
    return port;
}

}  // namespace

int RunCapture(const std::string& data_dir, const MachineConfig& machine,
               const CaptureOptions& capture, void (*program)()) {
    std::string record_dir = capture.recordDir;
    if (!EnterDataDirectory(data_dir, {&record_dir}, {})) return 1;
    static const HostPort Offline = OfflinePort();
    bool outputs = !record_dir.empty() || capture.video != nullptr;
    SetHostPort(outputs ? &CapturePort : &Offline);
    MachineConfig config = machine;
    config.unattended = true;
    ResetMachine(config);
    Video = capture.video;
    InstallExitSignals();

    std::string error;
    if (!record_dir.empty() &&
        !StartRecorder(record_dir, config.refresh, capture.overwrite, capture.aspect, &error)) {
        std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        RestoreExitSignals();
        Video = nullptr;
        return 1;
    }
    ProcessExit result = RunProgram(program);
    RunExitSteps(result);
    if (!record_dir.empty() && !FinishRecorder(Raised(result) && ExitSignal() == 0, &error)) {
        result.report += "kelvas5: " + error + "\n";
        if (result.code == 0) result.code = ExitSignal() != 0 ? 128 + ExitSignal() : 1;
    }
    if (Video != nullptr) Video->Finish(result);
    Video = nullptr;
    return EndProcess(result);
}
