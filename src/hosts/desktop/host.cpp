// The process around the demo. Offline the program runs on this thread with the virtual clock;
// with a window the program gets its own thread and this one, SDL's main thread, is the host.
// Either way the program ends by throwing ProcessExit, and only after the machine is given back
// (exit steps, window, SDL) is its report written.
#include "machine/host.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "hosts/capture/recorder.h"
#include "hosts/desktop/audio_output.h"
#include "hosts/desktop/picture_handshake.h"
#include "hosts/desktop/window.h"
#include "machine/capture.h"
#include "machine/diag.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/process_start.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/video.h"

namespace {

// The desktop program's host: the window and its audio output, or the recorder on the virtual
// clock (the window's parts stay unused then).
const HostPort DesktopPort = {
    .wait_until = SleepUntilSteadyNs,
    .show_picture = RequestPicture,
    .frame_latched = WakeHost,
    .frames_up_to_clock = RecordFramesUpToClock,
    .audio_open = AudioOutputOpen,
    .audio_close = AudioOutputClose,
    .audio_lost = AudioOutputLost,
    .audio_heard_frames = AudioOutputHeardFrames,
    .recording = Recording,
    .record_audio = RecordAudio,
    .reset =
        [] {
            ResetRecorder();
            ResetAudio();
        },
};

// Every signal that would end the process ends it the Escape way, so the exit steps run and a
// recording is finished; a hang-up is also reported, since the terminal that would have told is
// gone.
constexpr int ExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<bool> HungUp{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The last of them and how many came, for the video exporter (lock-free, as the handler needs).
std::atomic<int> LastSignal{0};
std::atomic<int> SignalCount{0};

void OnSignal(int signal) {
    if (signal == SIGHUP) HungUp.store(true);
    LastSignal.store(signal);
    SignalCount.fetch_add(1);
    QueueExitRequest();
}

void InstallSignals() {
    HungUp.store(false);
    LastSignal.store(0);
    SignalCount.store(0);
    // A closed pipe and a file past the size limit (ulimit -f) are write errors, with a line.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal : ExitSignals) std::signal(signal, OnSignal);
}

void RestoreSignals() {
    for (int signal : ExitSignals) std::signal(signal, SIG_DFL);
}

constexpr const char* LostDisplayLine = "the display went away (the connection to it was lost)";

// A report or an exit code of its own: what the process ends with, once raised.
bool Raised(const ProcessExit& exit) {
    return exit.code != 0 || !exit.report.empty();
}

ProcessExit RunProgram(void (*program)()) {
    try {
        program();
        return ProcessExit{0, ""};
    } catch (const ProcessExit& exit) {
        return exit;
    } catch (const std::bad_alloc&) {
        return ProcessExit{1, "kelvas5: out of memory\n"};
    } catch (const std::exception& failure) {
        // What std::thread throws when the system has no room for another thread.
        const auto* system = dynamic_cast<const std::system_error*>(&failure);
        if (system != nullptr && system->code() == std::errc::resource_unavailable_try_again) {
            return ProcessExit{1, "kelvas5: cannot start a thread: " + system->code().message() +
                                      "\n"};
        }
        return ProcessExit{1, std::string("kelvas5: internal error: ") + failure.what() + "\n"};
    }
}

bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    // An explicit SDL video driver is the user's choice of display.
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

}  // namespace

int RunPlatform(const PlatformOptions& options, void (*program)()) {
    PlatformOptions opts = options;
    std::string start_error;
    if (!RememberStartDirectory(&start_error)) {
        std::fprintf(stderr, "kelvas5: %s\n", start_error.c_str());
        return 1;
    }
    // Paths on the command line and in the environment mean what they meant where the user
    // typed them, also once the data directory is the current one.
    if (!opts.recordDir.empty()) opts.recordDir = FromStartDirectory(opts.recordDir);
    for (const char* name : {"SDL_DISKAUDIOFILE", "XAUTHORITY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            setenv(name, FromStartDirectory(value).c_str(), 1);
        }
    }
    if (!opts.dataDir.empty() && chdir(opts.dataDir.c_str()) != 0) {
        std::fprintf(stderr, "kelvas5: cannot use the data directory %s: %s\n",
                     opts.dataDir.c_str(), std::strerror(errno));
        return 1;
    }
    SetHostPort(&DesktopPort);
    ResetPlatform(opts);
    InstallSignals();

    ProcessExit result;
    bool windowed = !opts.offline && opts.recordDir.empty() && ActiveCaptureOutput() == nullptr;
    if (!windowed) {
        std::string error;
        if (!opts.recordDir.empty() &&
            !StartRecorder(opts.recordDir, opts.refresh, opts.overwrite, &error)) {
            std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
            RestoreSignals();
            return 1;
        }
        result = RunProgram(program);
    } else {
        std::string error;
        if (!HasDisplay() || !OpenHostWindow(opts, StartDirectory(), &error)) {
            bool lost = HostDisplayLost();
            if (lost) {
                error = LostDisplayLine;
            } else if (error.empty()) {
                error = "no display found; use --record DIR to write the frames to files instead";
            }
            std::fprintf(stderr, "kelvas5: %s\n", error.c_str());
            RestoreSignals();
            return lost ? LostDisplayExitCode : 1;
        }
        UseRealClock();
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
            RestoreSignals();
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
        // From here every picture request is answered at once: nothing waits on a host that
        // has stopped, whether the program ended or the display went away under it.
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
    }

    RunExitSteps(result);
    if (windowed) {
        CloseHostWindow();
    } else {
        std::string error;
        if (!opts.recordDir.empty() && !FinishRecorder(&error)) {
            result.report += "kelvas5: " + error + "\n";
            if (result.code == 0) result.code = 1;
        }
        if (CaptureOutput* capture = ActiveCaptureOutput()) capture->Finish(result);
    }
    SetCaptureOutput(nullptr);
    RestoreSignals();
    if (HungUp.load() && !Raised(result)) {
        result.report = "kelvas5: hang-up (SIGHUP): ended as if Escape had been pressed\n";
    }
    if (!result.report.empty()) {
        std::fputs(result.report.c_str(), stderr);
        std::fflush(stderr);
    }
    return result.code;
}

int ExitSignal() {
    return LastSignal.load();
}

int ExitSignalCount() {
    return SignalCount.load();
}
