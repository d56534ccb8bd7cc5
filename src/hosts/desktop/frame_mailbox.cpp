#include "hosts/desktop/frame_mailbox.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

DisplayFrame Buffers[3];
std::mutex BoxLock;
DisplayFrame* Newest = &Buffers[0];  // the newest frame posted, guarded by BoxLock
bool NewestTaken = true;             // it is Taken's already; guarded by BoxLock
DisplayFrame* Spare = &Buffers[1];   // the posting side's, to fill
DisplayFrame* Taken = &Buffers[2];   // the window's
std::atomic<uint64_t> BoxSequence{0};

// Spare holds a new frame: it becomes the newest.
void Publish() {
    std::lock_guard<std::mutex> lock(BoxLock);
    std::swap(Spare, Newest);
    NewestTaken = false;
    BoxSequence.store(Newest->sequence, std::memory_order_release);
}

}  // namespace

void PostFrame(const DisplayFrame& frame) {
    *Spare = frame;
    Publish();
}

uint64_t MailboxSequence() {
    return BoxSequence.load(std::memory_order_acquire);
}

bool TakeNewestFrame(const DisplayFrame** frame) {
    std::lock_guard<std::mutex> lock(BoxLock);
    if (NewestTaken) return false;
    std::swap(Newest, Taken);
    NewestTaken = true;
    *frame = Taken;
    return true;
}

void CopyMailboxFrame(DisplayFrame& out) {
    std::lock_guard<std::mutex> lock(BoxLock);
    out = NewestTaken ? *Taken : *Newest;
}

void ClearFrameMailbox(const DisplayFrame** frame) {
    std::lock_guard<std::mutex> lock(BoxLock);
    for (DisplayFrame& buffer : Buffers) buffer = DisplayFrame{};
    NewestTaken = true;
    BoxSequence.store(0, std::memory_order_release);
    *frame = Taken;
}
