/*
 * Writes a frame as two PNG files, either directly through WriteScreenshots or by way of a queue.
 * QueueScreenshot starts the writer thread when there is none and hands it a shot under QueueLock;
 * the thread takes shots from the front, so they are written in the order asked for.
 * FinishScreenshots lets the queue drain before it joins the thread, and a later QueueScreenshot
 * starts a new one.
 */
#include "hosts/desktop/screenshots.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "hosts/shared/native/png.h"
#include "machine/output_file.h"

namespace {

constexpr int ShotNames = 10000;  // kelvas5-0000 to kelvas5-9999
constexpr int TallFactorX = 5;
constexpr int TallFactorY = 6;

// The status is that of the link itself, so even a symlink pointing nowhere counts as a taken
// name.
bool Taken(const std::string& path) {
    std::error_code unused;
    return std::filesystem::exists(std::filesystem::symlink_status(path, unused));
}

struct Shot {
    DisplayFrame frame;
    std::string dir;
};

std::mutex QueueLock;
std::condition_variable QueueChanged;
std::deque<std::unique_ptr<Shot>> Queue;  // guarded by QueueLock, as is Stopping
bool Stopping = false;
// Made at the first F12 and ended by FinishScreenshots; never a joinable object left to the
// process's exit.
std::thread* Writer = nullptr;

void WriteQueued() {
    pthread_setname_np(pthread_self(), "k5-screenshot");
    std::unique_lock<std::mutex> lock(QueueLock);
    for (;;) {
        QueueChanged.wait(lock, [] { return Stopping || !Queue.empty(); });
        // The wait ends with an empty queue only when stopping, so shots still queued at that
        // point are written first.
        if (Queue.empty()) return;
        std::unique_ptr<Shot> shot = std::move(Queue.front());
        Queue.pop_front();
        // Writing files is slow; without the lock held, the window can queue another shot
        // meanwhile.
        lock.unlock();
        std::string line = WriteScreenshots(shot->frame, shot->dir);
        std::fprintf(stderr, "kelvas5: %s\n", line.c_str());
        lock.lock();
    }
}

}  // namespace

std::string WriteScreenshots(const DisplayFrame& frame, const std::string& dir) {
    DacColours colours;
    DacToColours(frame.dac, colours);
    PalettedImage raw;
    raw.width = DisplayWidth;
    raw.height = DisplayHeight;
    raw.pixels.assign(frame.pixels, frame.pixels + DisplayPixels);
    raw.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        raw.palette[3 * i] = ColourRed(colours[i]);
        raw.palette[3 * i + 1] = ColourGreen(colours[i]);
        raw.palette[3 * i + 2] = ColourBlue(colours[i]);
    }
    PalettedImage tall;
    tall.width = DisplayWidth * TallFactorX;
    tall.height = DisplayHeight * TallFactorY;
    tall.palette = raw.palette;
    tall.pixels.resize(static_cast<size_t>(tall.width) * tall.height);
    for (int y = 0; y < tall.height; ++y) {
        for (int x = 0; x < tall.width; ++x) {
            // Integer division repeats each source pixel over a 5x6 block: x 0 to 4 read column 0,
            // and x 1599 reads column 319.
            tall.pixels[static_cast<size_t>(y) * tall.width + x] =
                frame.pixels[(y / TallFactorY) * DisplayWidth + x / TallFactorX];
        }
    }
    // The names are the program's own, in the start directory: a symlink there is not followed.
    // A start directory that is gone is not made again.
    OutputFolder folder;
    if (!folder.Open(dir, false)) return folder.Error();
    for (int n = 0; n < ShotNames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "kelvas5-%04d", n);
        std::string base = name;
        // Both names must be free, so that a pair shares one number: with only
        // kelvas5-0000-4x3.png present, the pair becomes 0001.
        if (Taken(dir + "/" + base + ".png") || Taken(dir + "/" + base + "-4x3.png")) continue;
        std::string error;
        // A failed write ends the search with its error; the next number is not tried.
        if (!WritePalettedPng(folder, base + ".png", raw, &error) ||
            !WritePalettedPng(folder, base + "-4x3.png", tall, &error)) {
            return error;
        }
        return "screenshot " + base + ".png and " + base + "-4x3.png";
    }
    return "no screenshot written: kelvas5-0000 to kelvas5-9999 are all taken in " + dir;
}

void QueueScreenshot(const DisplayFrame& frame, const std::string& dir) {
    auto shot = std::make_unique<Shot>();
    shot->frame = frame;
    shot->dir = dir;
    std::lock_guard<std::mutex> lock(QueueLock);
    if (Writer == nullptr) {
        // An earlier FinishScreenshots leaves this true, and a new thread would then end as soon
        // as its queue was empty.
        Stopping = false;
        try {
            Writer = new std::thread(WriteQueued);
        } catch (const std::system_error&) {
            // No thread to be had: written here, the window waiting for it.
            std::string line = WriteScreenshots(shot->frame, shot->dir);
            // Writer is still null here, so the next screenshot tries again to start a thread.
            std::fprintf(stderr, "kelvas5: %s\n", line.c_str());
            return;
        }
    }
    Queue.push_back(std::move(shot));
    QueueChanged.notify_all();
}

void FinishScreenshots() {
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        if (Writer == nullptr) return;
        Stopping = true;
        QueueChanged.notify_all();
    }
    // Joined with QueueLock released, because the thread needs that lock to take the remaining
    // shots and to leave its wait.
    Writer->join();
    delete Writer;
    Writer = nullptr;
}
