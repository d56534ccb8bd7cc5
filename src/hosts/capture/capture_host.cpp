#include "hosts/capture/capture_host.h"

#include <cstdio>
#include <string>

#include "hosts/capture/recorder.h"
#include "hosts/shared/process.h"
#include "hosts/shared/run_program.h"
#include "machine/capture.h"
#include "machine/host_port.h"
#include "machine/runtime.h"

namespace {

// Nothing is shown or heard: the frames go to the recorder as the clock passes them (the capture
// output takes its own from the machine), the mix to audio.wav.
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
    .recording = Recording,
    .record_audio = RecordAudio,
    .reset = ResetRecorder,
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
        !StartRecorder(opts.recordDir, opts.refresh, opts.overwrite, &error)) {
        std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        RestoreExitSignals();
        return 1;
    }
    ProcessExit result = RunProgram(program);
    RunExitSteps(result);
    if (!opts.recordDir.empty() && !FinishRecorder(Raised(result) && ExitSignal() == 0, &error)) {
        result.report += "kelvas5: " + error + "\n";
        if (result.code == 0) result.code = ExitSignal() != 0 ? 128 + ExitSignal() : 1;
    }
    if (CaptureOutput* capture = ActiveCaptureOutput()) capture->Finish(result);
    SetCaptureOutput(nullptr);
    return EndProcess(result);
}
