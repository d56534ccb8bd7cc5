#include "hosts/desktop/frame_mailbox.h"

#include <atomic>
#include <mutex>

#include "machine/video.h"

namespace {

std::mutex BoxLock;
DisplayFrame Box;                   // guarded by BoxLock
std::atomic<uint64_t> BoxSequence;  // Box.sequence, readable without the lock

}  // namespace

void PostFrame(const DisplayFrame& frame) {
    std::lock_guard<std::mutex> lock(BoxLock);
    Box = frame;
    BoxSequence.store(frame.sequence, std::memory_order_release);
}

void FeedFrameMailbox() {
    if (LatchedSequence() == BoxSequence.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(BoxLock);
    CopyLatchedFrame(Box);
    BoxSequence.store(Box.sequence, std::memory_order_release);
}

uint64_t MailboxSequence() {
    return BoxSequence.load(std::memory_order_acquire);
}

bool TakeNewerFrame(DisplayFrame& out) {
    if (MailboxSequence() == out.sequence) return false;
    std::lock_guard<std::mutex> lock(BoxLock);
    if (Box.sequence == out.sequence) return false;
    out = Box;
    return true;
}

void CopyMailboxFrame(DisplayFrame& out) {
    std::lock_guard<std::mutex> lock(BoxLock);
    out = Box;
}

void ClearFrameMailbox() {
    std::lock_guard<std::mutex> lock(BoxLock);
    Box = DisplayFrame{};
    BoxSequence.store(0, std::memory_order_release);
}
