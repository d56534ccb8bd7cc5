// The browser's audio output: the mix is made here, on the program's thread, in chunks the page
// posts to its AudioWorklet (no SharedArrayBuffer without cross-origin isolation). The queue
// is kept at a fixed depth from every wait of the program and every report of the worklet, so
// a hidden tab, whose timers are slowed, keeps playing. The heard sample comes from the page:
// what the worklet holds plus the context's output latency, from its output timestamps.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>

#include "hosts/browser/browser_host.h"
#include "hosts/browser/page.h"
#include "machine/timer.h"

namespace {

constexpr int ChunkFrames = 512;
// 100 ms queued in the worklet: more than the longest pause of the page's thread in a normal
// run; the scenes follow what is heard, so the depth does not show in the sync.
constexpr int QueueFrames = AudioRateHz / 10;

AudioFill Fill = nullptr;
void* FillUser = nullptr;
bool Open = false;
int16_t Chunk[2 * ChunkFrames];

uint64_t UnheardFrames() {
    double frames = PageUnheardFrames();
    return frames > 0 ? static_cast<uint64_t>(frames) : 0;
}

}  // namespace

void PumpAudio() {
    if (!Open) return;
    while (PageQueuedFrames() < QueueFrames) {
        Fill(FillUser, Chunk, ChunkFrames);
        PageQueueAudio(Chunk, ChunkFrames);
    }
}

bool BrowserAudioOpen(AudioFill fill, void* user, AudioOutputInfo& info, std::string* reason) {
    // A capture runs on the virtual clock, which no device could follow.
    if (CurrentClockKind() == ClockKind::Virtual) {
        *reason = "the virtual clock";
        return false;
    }
    if (Open) BrowserAudioClose();
    if (!PageOpenAudio()) {
        *reason = "the page has no audio context";
        return false;
    }
    Fill = fill;
    FillUser = user;
    Open = true;
    info.rate_hz = AudioRateHz;
    info.asked_frames = ChunkFrames;
    info.buffer_frames = ChunkFrames;
    info.back_end = "browser";
    info.latency_frames = QueueFrames;
    info.unheard_frames = UnheardFrames;
    return true;
}

void BrowserAudioClose() {
    if (!Open) return;
    Open = false;
    PageCloseAudio();
}

bool BrowserAudioLost(std::string* reason) {
    bool lost = Open && PageAudioLost();
    if (lost && reason != nullptr) *reason = "the page's audio stopped";
    return lost;
}

extern "C" {
// The worklet has played a chunk: top the queue up (the page calls this between waits).
EMSCRIPTEN_KEEPALIVE void k5_pump_audio() {
    PumpAudio();
}
}
