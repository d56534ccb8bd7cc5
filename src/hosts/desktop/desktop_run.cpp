// The demo in the window: the program gets its own thread and this one, SDL's main thread, is
// the host. The program ends by throwing ProcessExit, and only after the machine is given back
// (exit steps, window, SDL) is its report written.
#include "hosts/desktop/desktop_run.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "hosts/desktop/app_identity.h"
#include "hosts/desktop/audio_output.h"
#include "hosts/desktop/failure_dialog.h"
#include "hosts/desktop/frame_mailbox.h"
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

// The window's host: the picture handshake, the frames posted for the window, the audio output,
// on the real clock; nothing is recorded.
const HostPort DesktopPort = {
    .wait_until = SleepUntilSteadyNs,
    .show_picture = RequestPicture,
    .picture_settled = PictureSettled,
    .frame_begun =
        [](const DisplayFrame& frame) {
            PostFrame(frame);
            NoteDemoLength();
            WakeHost();
            return HostStatus::Ok();
        },
    .console_line = [] {},
    .virtual_clock_moved = nullptr,
    .audio_open = AudioOutputOpen,
    .audio_close = AudioOutputClose,
    .audio_lost = AudioOutputLost,
    .audio_heard_frames = AudioOutputHeardFrames,
    .audio_mixed = [](const int16_t*, uint64_t) {},
    // The mailbox is emptied when the window opens.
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

}  // namespace

int RunDesktop(const std::string& data_dir, const MachineConfig& machine,
               const DesktopOptions& desktop, void (*program)()) {
    std::string start_line;
    if (!EnterDataDirectory(data_dir, {}, {"SDL_DISKAUDIOFILE", "XAUTHORITY"}, &start_line)) {
        ShowFailureDialog(start_line);
        return 1;
    }
    SetHostPort(&DesktopPort);
    PrepareAppIdentity();
    ResetMachine(machine);
    SetSoundOptions(SoundOptions{desktop.noSound});
    InstallExitSignals();

    ProcessExit result;
    std::string error;
    if (!HasDisplay() || !OpenHostWindow(desktop, StartDirectory(), &error)) {
        bool lost = HostDisplayLost();
        if (lost) {
            error = LostDisplayLine;
        } else if (error.empty()) {
            error = "no display found; use --record DIR to write the frames to files instead";
        }
        std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
        RestoreExitSignals();
        if (!lost) ShowFailureDialog("kelvas5: " + error + "\n");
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
    int code = EndProcess(result);
    if (code != 0 && code != LostDisplayExitCode) ShowFailureDialog(result.report);
    return code;
}

