// The browser host's loop is the page's event loop: the program runs inside it and gives it
// back at every wait (ASYNCIFY), the page draws the latched frames on requestAnimationFrame and
// feeds keys in between. Two kinds of run: live (the steady clock, sound, the page's picture)
// and capture (the virtual clock, as `--record` runs, handing chosen frames to the page).
#include <emscripten/emscripten.h>
#include <pthread.h>

#include <cstdio>
#include <string>

#include "control/startup.h"
#include "hosts/browser/browser_host.h"
#include "hosts/browser/page.h"
#include "hosts/shared/run_program.h"
#include "machine/machine_config.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/runtime.h"
#include "machine/timer.h"

namespace {

bool Live = false;

// --- What the machine asks of its host.

void WaitUntil(int64_t steady_ns) {
    PumpAudio();
    // steady_clock is performance.now() here, in ns.
    PageWaitUntil(static_cast<double>(steady_ns) / 1e6);
    PumpAudio();
}

void ShowPicture(bool open) {
    // The page hides the picture at once, so the closing line never shows over it.
    if (Live) PageShowPicture(open);
}

const HostPort BrowserPort = {
    .wait_until = WaitUntil,
    .show_picture = ShowPicture,
    .picture_settled = [] { return true; },
    // The page's requestAnimationFrame finds each frame by its sequence; nothing waits for it.
    .frame_begun = BrowserFrameBegun,
    .console_line = [] {},
    // Runs on the virtual clock give the page its thread back every few milliseconds.
    .virtual_clock_moved = YieldWhenSliceIsUp,
    .audio_open = BrowserAudioOpen,
    .audio_close = BrowserAudioClose,
    .audio_lost = BrowserAudioLost,
    // The heard sample comes from the page (unheard_frames), not from a server clock.
    .audio_heard_frames = [](uint64_t&) { return false; },
    // The mix is not kept: a capture hands over pictures only.
    .audio_mixed = [](const int16_t*, uint64_t) {},
    .reset =
        [] {
            StopCapture();
            BrowserAudioClose();
        },
};

}  // namespace

// --- What the page calls.

extern "C" {

// Runs the demo from the start, live (capture_from < 0) or on the virtual clock handing the
// page every refresh from `capture_from` on that it asks for. Resolves to the exit code after
// the machine is given back; the report goes to stderr, as on the desktop.
EMSCRIPTEN_KEEPALIVE int k5_run(double capture_from) {
    MachineConfig config;
    Live = capture_from < 0;
    config.unattended = !Live;
    config.startAt = TakeStartPoint();
    SetHostPort(&BrowserPort);
    ResetMachine(config);
    if (Live) {
        UseRealTimeTransport();
    } else {
        StartCapture(static_cast<int64_t>(capture_from));
    }
    ProcessExit result = RunProgram(DemoMain);
    RunExitSteps(result);
    Live = false;
    if (!result.report.empty()) {
        std::fputs(result.report.c_str(), stderr);
        std::fflush(stderr);
    }
    return result.code;
}

// A set-1 scan code from the page's keyboard (bit 7 on release, E0h before extended keys).
EMSCRIPTEN_KEEPALIVE void k5_key(int scan_code) {
    QueueScanCode(static_cast<uint8_t>(scan_code));
}

// The page closing or the tab going away: Escape, as a closed window is on the desktop.
EMSCRIPTEN_KEEPALIVE void k5_exit_request() {
    QueueExitRequest();
}

}  // extern "C"

// Without threads in this build nothing has a name to set; the sound kit names its mix-ahead
// helper, which cannot start here (the program renders the mix itself).
extern "C" int pthread_setname_np(pthread_t, const char*) {
    return 0;
}
