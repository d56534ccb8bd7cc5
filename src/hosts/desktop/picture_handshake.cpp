/*
 * One lock guards what the program wants and what the window shows; a request is settled once the
 * two agree. A separate wake flag lets the window's loop sleep until a deadline or new work.
 */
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
    std::lock_guard<std::mutex> lock(PictureLock);
    if (!HostRunning) return;
    PictureWanted = open;
    HostWoken = true;
    PictureChanged.notify_all();
}

bool PictureSettled() {
    std::lock_guard<std::mutex> lock(PictureLock);
    // After RequestPicture(true) on a hidden picture this is false until AcknowledgePicture(true).
    return !HostRunning || PictureShown == PictureWanted;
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
        // A wake sent before this wait is not lost: HostWoken is still set, so the wait ends at
        // once.
        PictureChanged.wait_for(lock, std::chrono::nanoseconds(wait_ns), [] { return HostWoken; });
    }
    // Several wakes collapse into one, so the caller must check for all its work after each
    // return.
    HostWoken = false;
}
