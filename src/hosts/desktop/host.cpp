// The process around the demo. A virtual-clock run (--offline, --record, --video) goes to the
// capture host; with a window the program gets its own thread and this one, SDL's main thread,
// is the host. Either way the program ends by throwing ProcessExit, and only after the machine
// is given back (exit steps, window, SDL) is its report written.
#include "machine/host.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "hosts/capture/capture_host.h"
#include "hosts/desktop/audio_output.h"
#include "hosts/desktop/overlay.h"
#include "hosts/desktop/picture_handshake.h"
#include "hosts/desktop/window.h"
#include "hosts/shared/process.h"
#include "hosts/shared/run_program.h"
#include "machine/diag.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/process_start.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/video.h"
#include "music/sound_options.h"

namespace {

// The window's host: the picture handshake and the audio output, on the real clock; nothing is
// recorded.
const HostPort DesktopPort = {
    .wait_until = SleepUntilSteadyNs,
    .show_picture = RequestPicture,
    .frame_latched =
        [] {
            NoteDemoLength();
            WakeHost();
        },
    .frames_up_to_clock = [] {},
    .audio_open = AudioOutputOpen,
    .audio_close = AudioOutputClose,
    .audio_lost = AudioOutputLost,
    .audio_heard_frames = AudioOutputHeardFrames,
    .audio_mixed = [](const int16_t*, uint64_t) {},
    .reset = ResetAudio,
};

constexpr const char* LostDisplayLine = "the display went away (the connection to it was lost)";

bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    // An explicit SDL video driver is the user's choice of display.
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

// The demo in the window: the program on its own thread, this one running the window's loop.
int RunDesktop(const PlatformOptions& options, void (*program)()) {
    PlatformOptions opts = options;
    if (!EnterDataDirectory(opts, {"SDL_DISKAUDIOFILE", "XAUTHORITY"})) return 1;
    SetHostPort(&DesktopPort);
    ResetPlatform(opts);
    InstallExitSignals();

    ProcessExit result;
    std::string error;
    if (!HasDisplay() || !OpenHostWindow(opts, StartDirectory(), &error)) {
        bool lost = HostDisplayLost();
        if (lost) {
            error = LostDisplayLine;
        } else if (error.empty()) {
            error = "no display found; use --record DIR to write the frames to files instead";
        }
        std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        RestoreExitSignals();
        return lost ? LostDisplayExitCode : 1;
    }
    UseRealTimeTransport();
    SetHostRunning(true);
    std::atomic<bool> done{false};
    std::thread flow;
    try {
        flow = std::thread([&] {
            pthread_setname_np(pthread_self(), "k5-program");
            result = RunProgram(program);
            ReleaseProgramThreadState();
            done = true;
            WakeHost();
        });
    } catch (const std::system_error& failure) {
        SetHostRunning(false);
        CloseHostWindow();
        RestoreExitSignals();
        std::fprintf(stderr, "kelvas5: cannot start the program's thread: %s\n",
                     failure.code().message().c_str());
        return 1;
    }
    std::string host_failure;
    try {
        RunHostLoop(done);
    } catch (const std::bad_alloc&) {
        // The program is asked to end as on Escape; the host reports after it.
        host_failure = "kelvas5: out of memory\n";
        QueueExitRequest();
    }
    // From here every picture request is answered at once: nothing waits on a host that has
    // stopped, whether the program ended or the display went away under it.
    SetHostRunning(false);
    flow.join();
    if (!host_failure.empty()) result = ProcessExit{1, host_failure};
    if (HostDisplayLost() && !Raised(result)) {
        result =
            ProcessExit{LostDisplayExitCode, std::string("kelvas5: ") + LostDisplayLine + "\n"};
    }
    LogHostFigures();
    RefreshCounts counts = CurrentRefreshCounts();
    DiagnosticLog("refresh figures: latched=%lld missed=%lld longest_gap=%lld",
                  static_cast<long long>(counts.latched), static_cast<long long>(counts.missed),
                  static_cast<long long>(counts.longest_gap));

    RunExitSteps(result);
    CloseHostWindow();
    return EndProcess(result);
}

}  // namespace

// The one place a run's host is chosen: the virtual clock's runs are the capture host's.
int RunPlatform(const PlatformOptions& options, void (*program)()) {
    SetSoundOptions({.no_sound = options.noSound});
    if (RunsOnVirtualClock(options)) return RunCapture(options, program);
    return RunDesktop(options, program);
}
