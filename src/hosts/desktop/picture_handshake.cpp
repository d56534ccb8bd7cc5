#include "hosts/desktop/picture_handshake.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "machine/timer.h"

namespace {

std::mutex PictureLock;
std::condition_variable PictureChanged;
bool HostRunning = false;  // the next three are guarded by PictureLock
bool PictureWanted = false;
bool PictureShown = false;
bool HostWoken = false;

}  // namespace

void SetHostRunning(bool running) {
    std::lock_guard<std::mutex> lock(PictureLock);
    HostRunning = running;
    PictureWanted = false;
    PictureShown = false;
    PictureChanged.notify_all();
}

void RequestPicture(bool open) {
    std::unique_lock<std::mutex> lock(PictureLock);
    if (!HostRunning) return;
    PictureWanted = open;
    HostWoken = true;
    PictureChanged.notify_all();
    // The closing line must follow the picture's end, so a close waits for the host; a host
    // that does not answer in time is not waited for longer.
    if (!open) {
        PictureChanged.wait_for(lock, std::chrono::seconds(2),
                                [] { return !HostRunning || !PictureShown; });
    }
}

bool PictureRequested() {
    std::lock_guard<std::mutex> lock(PictureLock);
    return PictureWanted;
}

void AcknowledgePicture(bool shown) {
    std::lock_guard<std::mutex> lock(PictureLock);
    PictureShown = shown;
    PictureChanged.notify_all();
}

void WakeHost() {
    std::lock_guard<std::mutex> lock(PictureLock);
    HostWoken = true;
    PictureChanged.notify_all();
}

void WaitForHostWork(int64_t deadline_ns) {
    std::unique_lock<std::mutex> lock(PictureLock);
    int64_t wait_ns = deadline_ns - MonotonicNs();
    if (wait_ns > 0) {
        PictureChanged.wait_for(lock, std::chrono::nanoseconds(wait_ns), [] { return HostWoken; });
    }
    HostWoken = false;
}
