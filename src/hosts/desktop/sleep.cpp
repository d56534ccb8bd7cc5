// The desktop's wait on the real clock: an absolute sleep on CLOCK_MONOTONIC (which is what
// std::chrono::steady_clock reads), which a signal only restarts.
#include <time.h>

#include <cerrno>

#include "machine/internal.h"

void SleepUntilSteadyNs(int64_t steady_ns) {
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(steady_ns / 1000000000);
    deadline.tv_nsec = static_cast<long>(steady_ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
