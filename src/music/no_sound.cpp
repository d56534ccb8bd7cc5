#include "music/no_sound.h"

#include <mutex>

#include "machine/retrace_clock.h"
#include "music/mix_ring.h"

namespace {

constexpr int64_t NsPerSecond = 1000000000;

// The program's thread.
struct NoSoundState {
    uint64_t base_sample = 0;  // heard at base_ns, and from then on at the steady clock's pace
    int64_t base_ns = 0;
    bool held = false;  // a pause: the heard sample stands at base_sample
};
NoSoundState NoSound;

uint64_t HeardAt(int64_t now_ns) {
    int64_t ns = now_ns - NoSound.base_ns;
    uint64_t passed =
        NoSound.held || ns <= 0
            ? 0
            : static_cast<uint64_t>(static_cast<__int128>(ns) * AudioRateHz / NsPerSecond);
    return NoSound.base_sample + passed;
}

}  // namespace

void NoSoundStartAt(uint64_t sample, int64_t at_ns, bool held) {
    NoSound = {};
    NoSound.base_sample = sample;
    NoSound.base_ns = at_ns;
    NoSound.held = held;
}

bool NoSoundHeld() {
    return NoSound.held;
}

void NoSoundHold(bool held, int64_t now_ns) {
    if (held && !NoSound.held) NoSound.base_sample = HeardAt(now_ns);
    if (!held && NoSound.held) NoSound.base_ns = now_ns;
    NoSound.held = held;
}

uint64_t NoSoundHeard(int64_t now_ns) {
    uint64_t heard = HeardAt(now_ns);
    std::lock_guard<std::mutex> hold(EngineLock);
    // What is heard counts as handed over; the ring keeps it for a device that comes back.
    if (PlayingEngine() != nullptr && heard > NextHandSample()) {
        Hand(nullptr, heard - NextHandSample());
    }
    return heard;
}
