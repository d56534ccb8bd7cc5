/*
 * Keeps one pointer to the host's calls, falling back to a built-in table whose only real work is
 * the sleep.
 */
#include "machine/host_port.h"

#include <time.h>

#include <cerrno>

void SleepUntilSteadyNs(int64_t steady_ns) {
    timespec deadline{};
    // 2500000000 ns becomes 2 s and 500000000 ns, as tv_nsec must stay below one second.
    deadline.tv_sec = static_cast<time_t>(steady_ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(steady_ns % 1000000000);
    // The error is the return value, not errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

namespace {

// Picture_settled is true at once, so no wait for a closing picture hangs; callers must test the
// null entries.
const HostPort MachineAlone = {
    .wait_until = SleepUntilSteadyNs,
    .show_picture = [](bool) {},
    .picture_settled = [] { return true; },
    .frame_begun = nullptr,
    .console_line = [] {},
    .virtual_clock_moved = nullptr,
    .audio_open =
        [](AudioFill, void*, AudioOutputInfo&, std::string* reason) {
            if (reason != nullptr) *reason = "no audio output";
            return false;
        },
    .audio_close = [] {},
    .audio_lost = [](std::string*) { return false; },
    .audio_heard_frames = [](uint64_t&) { return false; },
    .audio_mixed = [](const int16_t*, uint64_t) {},
    .reset = [] {},
};

const HostPort* Installed = &MachineAlone;

}  // namespace

void SetHostPort(const HostPort* port) {
    Installed = port != nullptr ? port : &MachineAlone;
}

const HostPort& Host() {
    return *Installed;
}
