/*
 * Holds a single frame under a lock, each post overwriting the last, and keeps its sequence in an
 * atomic so polling takes no lock.
 */
#include "hosts/desktop/frame_mailbox.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex Lock;
DisplayFrame Newest;                // guarded by Lock
std::atomic<uint64_t> Sequence{0};  // Newest's sequence, stored after it

}  // namespace

void PostFrame(const DisplayFrame& frame) {
    {
        std::lock_guard<std::mutex> lock(Lock);
        Newest = frame;
    }
    // Stored after the copy, so a poller that sees this sequence finds that frame or a newer one,
    // unless cleared.
    Sequence.store(frame.sequence, std::memory_order_release);
}

uint64_t PostedSequence() {
    return Sequence.load(std::memory_order_acquire);
}

void CopyPostedFrame(DisplayFrame& out) {
    std::lock_guard<std::mutex> lock(Lock);
    out = Newest;
}

void ClearPostedFrame() {
    std::lock_guard<std::mutex> lock(Lock);
    Newest = DisplayFrame{};
    Sequence.store(0);
}
