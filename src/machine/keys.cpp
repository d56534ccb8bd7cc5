// The keyboard interrupt, moved to the program's own thread: host events queue scan codes, and
// each service point hands them to the INT 9 vector in order.
#include "machine/keys.h"

#include <mutex>

#include "machine/trace.h"

std::atomic<int> ServicePending{0};

namespace {

// The BIOS routine: every key goes to its buffer, which nobody reads.
void BiosKeyboardRoutine(uint8_t) {}

KeyVector Vector = BiosKeyboardRoutine;

std::mutex QueueLock;
constexpr int QueueSize = 256;
uint8_t Queue[QueueSize];  // guarded by QueueLock, as the next three
int QueueHead = 0;
int QueueCount = 0;

void PushLocked(uint8_t code) {
    // A full queue drops the key, as the keyboard controller does when nobody reads it.
    if (QueueCount == QueueSize) return;
    Queue[(QueueHead + QueueCount) % QueueSize] = code;
    ++QueueCount;
}

bool Delivering = false;

}  // namespace

KeyVector GetKeyVector() {
    return Vector;
}

void SetKeyVector(KeyVector vector) {
    NotifyPlatformObserver("SetKeyVector", vector == BiosKeyboardRoutine ? 0 : 1);
    Vector = vector;
}

void QueueScanCode(uint8_t scanCode) {
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        PushLocked(scanCode);
    }
    ServicePending.fetch_or(PendingKeys, std::memory_order_release);
}

void QueueExitRequest() {
    // A lock-free atomic alone, so that signal handlers may call this.
    ServicePending.fetch_or(PendingExit, std::memory_order_release);
}

void DeliverQueuedKeys() {
    // A key routine that ends the process comes back here through the services it calls; the
    // keys behind it wait, so no routine runs inside another.
    if (Delivering) return;
    int pending = ServicePending.exchange(0, std::memory_order_acq_rel);
    uint8_t codes[QueueSize];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        if ((pending & PendingExit) != 0) {
            if (Vector == BiosKeyboardRoutine) {
                // Nobody would see the Escape yet: keep the request for the demo's own routine.
                ServicePending.fetch_or(PendingExit, std::memory_order_release);
            } else {
                PushLocked(0x01);
                PushLocked(0x81);
            }
        }
        for (; count < QueueCount; ++count) codes[count] = Queue[(QueueHead + count) % QueueSize];
        QueueHead = (QueueHead + count) % QueueSize;
        QueueCount = 0;
    }
    struct DeliveringScope {
        DeliveringScope() { Delivering = true; }
        ~DeliveringScope() { Delivering = false; }
    } scope;
    for (int i = 0; i < count; ++i) Vector(codes[i]);
}

void RestartKeys() {
    // Keys queued meanwhile (an Escape pressed during a seek) are for the program's next run.
    Vector = BiosKeyboardRoutine;
    Delivering = false;
}

void ResetKeys() {
    Vector = BiosKeyboardRoutine;
    std::lock_guard<std::mutex> lock(QueueLock);
    QueueHead = 0;
    QueueCount = 0;
    ServicePending.store(0);
    Delivering = false;
}
