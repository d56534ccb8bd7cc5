#include "music/row_log.h"

#include <array>
#include <mutex>

namespace {
// The renderer runs at most a device buffer and its latency ahead of what is heard: a few dozen
// rows at the fastest tempo, far fewer than the ring holds.
constexpr uint64_t RingRows = 1024;

std::mutex RowLock;
std::array<RowMark, RingRows> Ring;
uint64_t Pushed = 0;
}  // namespace

void RowLogClear() {
    std::lock_guard<std::mutex> hold(RowLock);
    Pushed = 0;
}

void RowLogPush(void*, const RowMark& mark) {
    std::lock_guard<std::mutex> hold(RowLock);
    Ring[Pushed % RingRows] = mark;
    ++Pushed;
}

bool RowLogFind(uint64_t sample, HeardRow& out) {
    std::lock_guard<std::mutex> hold(RowLock);
    if (Pushed == 0) return false;
    uint64_t oldest = Pushed > RingRows ? Pushed - RingRows : 0;
    uint64_t i = Pushed - 1;
    while (i > oldest && Ring[i % RingRows].sample > sample) --i;
    out.mark = Ring[i % RingRows];
    out.index = i;
    return true;
}
