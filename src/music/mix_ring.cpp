// The mix ring and who renders into it. Whoever renders the engine holds RenderLock: the program
// (or the output's thread) asking for samples, or on the virtual clock the helper, which renders
// ahead outside EngineLock, a chunk at a time, so the mix runs beside the scenes instead of
// between them (a seek's run, --offline, --record). The program never waits for the helper's
// progress: where it needs samples the helper has not published, it takes RenderLock (held for
// one chunk at most) and renders them itself. The samples are the same: the engine renders tick
// by tick, whoever asks and in whatever pieces.
#include "music/mix_ring.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

std::mutex EngineLock;

namespace {

constexpr uint64_t AheadChunkFrames = 4096;

// Held around every EngineRender of the playing engine; comes before EngineLock.
std::mutex RenderLock;

struct MixRingState {
    MixEngine* playing = nullptr;  // EngineLock, and RenderLock to change it
    uint64_t next_hand = 0;        // EngineLock: the module sample handed over next
    uint64_t ready = 0;            // EngineLock: module samples rendered and published in the ring
    bool ahead_running = false;    // EngineLock, and RenderLock to end it: the helper renders ahead
    bool ahead_waiting = false;    // EngineLock: the helper sleeps until what it has ahead runs low
};
MixRingState Ring;
int16_t RingBuffer[2 * RingFrames];  // written under RenderLock; read below Ring.ready

// The helper, started once and never ended: it sleeps while there is nothing to render. Made once
// and never destroyed, so a process that ends through exit() (a library's fatal error) meets no
// joinable thread and no condition variable with a sleeper among the static destructors.
bool AheadStarted = false;                                            // the program's thread
std::condition_variable& AheadWake = *new std::condition_variable();  // with EngineLock
std::thread& AheadThread = *new std::thread();

// Under EngineLock: whether the helper has something to render.
bool AheadWanted() {
    return Ring.ahead_running && Ring.playing != nullptr &&
           Ring.ready < Ring.next_hand + RingFrames / 2;
}

// Under EngineLock: the helper looks again.
void WakeAhead() {
    if (Ring.ahead_waiting) {
        Ring.ahead_waiting = false;
        AheadWake.notify_one();
    }
}

// Under RenderLock and EngineLock.
void RenderUpTo(uint64_t end) {
    while (Ring.playing->emitted < end) {
        uint64_t at = Ring.playing->emitted % RingFrames;
        uint64_t n = std::min(end - Ring.playing->emitted, RingFrames - at);
        EngineRender(*Ring.playing, RingBuffer + 2 * at, n);
    }
    Ring.ready = Ring.playing->emitted;
}

void AheadLoop() {
    pthread_setname_np(pthread_self(), "k5-mix-ahead");
    std::unique_lock<std::mutex> engine(EngineLock);
    for (;;) {
        if (!AheadWanted()) {
            Ring.ahead_waiting = true;
            AheadWake.wait(engine, [] { return !Ring.ahead_waiting; });
            continue;
        }
        engine.unlock();
        std::lock_guard<std::mutex> render(RenderLock);
        engine.lock();
        if (!AheadWanted()) continue;  // rendered by the program meanwhile, or stopped
        MixEngine* playing = Ring.playing;
        uint64_t from = Ring.ready;
        uint64_t at = from % RingFrames;
        uint64_t n =
            std::min({AheadChunkFrames, Ring.next_hand + RingFrames / 2 - from, RingFrames - at});
        engine.unlock();
        EngineRender(*playing, RingBuffer + 2 * at, n);
        engine.lock();
        Ring.ready = from + n;
    }
}

}  // namespace

MixEngine* PlayingEngine() {
    return Ring.playing;
}

uint64_t NextHandSample() {
    return Ring.next_hand;
}

void SetNextHandSample(uint64_t sample) {
    Ring.next_hand = sample;
}

const int16_t* RingFrame(uint64_t sample) {
    return RingBuffer + 2 * (sample % RingFrames);
}

void MixUpTo(uint64_t end) {
    if (Ring.playing == nullptr) return;
    end = std::min(end, Ring.next_hand + RingFrames / 2);
    if (Ring.ready >= end) return;
    if (!Ring.ahead_running) {
        // Nobody else renders: EngineLock is enough.
        RenderUpTo(end);
        return;
    }
    // The helper may hold the engine: the program takes it once the helper's chunk is done.
    EngineLock.unlock();
    std::lock_guard<std::mutex> render(RenderLock);
    EngineLock.lock();
    if (Ring.playing != nullptr) RenderUpTo(std::min(end, Ring.next_hand + RingFrames / 2));
}

void Hand(int16_t* stereo, uint64_t frames) {
    while (frames > 0) {
        uint64_t at = Ring.next_hand % RingFrames;
        uint64_t n = std::min({frames, RingFrames - at, RingFrames / 4});
        MixUpTo(Ring.next_hand + n);
        if (stereo != nullptr) {
            std::memcpy(stereo, RingBuffer + 2 * at, n * 2 * sizeof(int16_t));
            stereo += 2 * n;
        }
        Ring.next_hand += n;
        frames -= n;
    }
    // The helper wakes when what it has ahead runs low (once per quarter of the ring, not per
    // hand-over).
    if (Ring.ahead_running && Ring.ready < Ring.next_hand + RingFrames / 4) WakeAhead();
}

void RingStartEngine(MixEngine* engine) {
    std::lock_guard<std::mutex> render(RenderLock);
    std::lock_guard<std::mutex> hold(EngineLock);
    Ring.playing = engine;
    Ring.next_hand = 0;
    Ring.ready = engine->emitted;
    if (Ring.ahead_running) WakeAhead();
}

void RingStopEngine() {
    // The helper gives the engine back at the end of its chunk.
    std::lock_guard<std::mutex> render(RenderLock);
    std::lock_guard<std::mutex> hold(EngineLock);
    Ring.playing = nullptr;
}

void MixAheadStart() {
    if (!AheadStarted) {
        try {
            AheadThread = std::thread(AheadLoop);
            AheadStarted = true;
        } catch (const std::system_error&) {
            // Without it the program renders the mix itself, as it always can.
            return;
        }
    }
    std::lock_guard<std::mutex> hold(EngineLock);
    Ring.ahead_running = true;
    WakeAhead();
}

void MixAheadStop() {
    std::lock_guard<std::mutex> render(RenderLock);
    std::lock_guard<std::mutex> hold(EngineLock);
    Ring.ahead_running = false;
}
