#include "hosts/capture/capture_host.h"

#include <cstdio>
#include <string>

#include "hosts/capture/recorder.h"
#include "hosts/shared/process.h"
#include "hosts/shared/run_program.h"
#include "machine/capture.h"
#include "machine/host_port.h"
#include "machine/runtime.h"
#include "machine/transport_run.h"

namespace {

// Clock samples of the mix handed over since the run's start.
uint64_t MixedFrames = 0;

// The mix goes to audio.wav and the capture output; a run that starts at a later moment
// (--start-at) has its sound from its first frame's sample on.
void AudioMixed(const int16_t* stereo, uint64_t frames) {
    uint64_t at = MixedFrames;
    MixedFrames += frames;
    uint64_t first = FirstRecordedSample();
    if (MixedFrames <= first) return;
    if (at < first) {
        stereo += 2 * (first - at);
        frames -= first - at;
    }
    RecordAudio(stereo, frames);
    if (CaptureOutput* capture = ActiveCaptureOutput()) capture->Audio(stereo, frames);
}

void Reset() {
    ResetRecorder();
    MixedFrames = 0;
}

// Nothing is shown or heard: the frames go to the recorder as the clock passes them (the capture
// output takes its own from the machine), the mix to audio.wav and the capture output.
const HostPort CapturePort = {
    .wait_until = SleepUntilSteadyNs,
    .show_picture = [](bool) {},
    .frame_latched = [] {},
    .frames_up_to_clock = RecordFramesUpToClock,
    .audio_open =
        [](AudioFill, void*, AudioOutputInfo&, std::string* reason) {
            if (reason != nullptr) *reason = "no audio output on the virtual clock";
            return false;
        },
    .audio_close = [] {},
    .audio_lost = [](std::string*) { return false; },
    .audio_heard_frames = [](uint64_t&) { return false; },
    .audio_mixed = AudioMixed,
    .reset = Reset,
};

}  // namespace

bool RunsOnVirtualClock(const PlatformOptions& options) {
    return options.offline || !options.recordDir.empty() || ActiveCaptureOutput() != nullptr;
}

int RunCapture(const PlatformOptions& options, void (*program)()) {
    PlatformOptions opts = options;
    if (!EnterDataDirectory(opts, {})) return 1;
    SetHostPort(&CapturePort);
    ResetPlatform(opts);
    InstallExitSignals();

    std::string error;
    if (!opts.recordDir.empty() &&
        !StartRecorder(opts.recordDir, opts.refresh, opts.aspect, opts.overwrite, &error)) {
        std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        RestoreExitSignals();
        return 1;
    }
    ProcessExit result = RunProgram(program);
    RunExitSteps(result);
    if (!opts.recordDir.empty() && !FinishRecorder(&error)) {
        result.report += "kelvas5: " + error + "\n";
        if (result.code == 0) result.code = 1;
    }
    if (CaptureOutput* capture = ActiveCaptureOutput()) capture->Finish(result);
    SetCaptureOutput(nullptr);
    return EndProcess(result);
}
