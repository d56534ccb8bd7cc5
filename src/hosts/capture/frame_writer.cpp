// PNG encoding takes 95 % of a recording's time, and the frames do not depend on each other:
// each worker takes the next frame from the queue, encodes it with the same libpng settings as
// ever (the same bytes) and writes it as a whole file into the recording's folder.
#include "hosts/capture/frame_writer.h"

#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "hosts/shared/native/png.h"
#include "machine/output_file.h"
#include "machine/video.h"

namespace {

struct Frame {
    int64_t index = 0;
    uint8_t pixels[64000];
    uint8_t dac[768];
};

const OutputFolder* Folder = nullptr;
std::mutex Lock;
std::condition_variable Changed;
std::deque<Frame*> Queue;       // guarded by Lock, as are the next five
std::vector<Frame*> FreeFrames;
bool Stopping = false;
std::string FirstError;
int64_t FailedIndex = -1;
std::vector<std::thread> Workers;
size_t QueueLimit = 1;

// Writers still running when the process ends (an exit that skipped the recorder's finish)
// are joined here, before their vector is destroyed, not left to std::terminate.
struct JoinAtExit {
    ~JoinAtExit() { StopFrameWriters(); }
} JoinWorkersAtExit;

int UsableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int cores = CPU_COUNT(&set);
    return cores < 1 ? 1 : cores;
}

// Encodes and writes one frame; the error, if any, is returned.
std::string WriteOne(const Frame& frame, PalettedImage& image) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame.index));
    try {
        std::memcpy(image.pixels.data(), frame.pixels, sizeof frame.pixels);
        for (int i = 0; i < 768; ++i) image.palette[i] = DacLevelTo8Bit[frame.dac[i]];
        std::string error;
        if (!WritePalettedPng(*Folder, name, image, &error)) return error;
        return "";
    } catch (const std::bad_alloc&) {
        return "cannot write " + Folder->Path() + "/" + name + ": out of memory";
    }
}

void NoteResult(const Frame& frame, const std::string& error) {
    if (error.empty()) return;
    if (FailedIndex < 0 || frame.index < FailedIndex) {
        FailedIndex = frame.index;
        FirstError = error;
    }
}

PalettedImage FrameImage() {
    PalettedImage image;
    image.width = 320;
    image.height = 200;
    image.pixels.assign(64000, 0);
    image.palette.assign(768, 0);
    return image;
}

// The picture is the worker's own, made before it starts: once running it allocates only
// inside WriteOne, which turns a failure into the frame's error.
void Work(PalettedImage image) {
    std::unique_lock<std::mutex> hold(Lock);
    for (;;) {
        Changed.wait(hold, [] { return Stopping || !Queue.empty(); });
        if (Queue.empty()) return;
        Frame* frame = Queue.front();
        Queue.pop_front();
        bool skip = FailedIndex >= 0;
        hold.unlock();
        std::string error = skip ? "" : WriteOne(*frame, image);
        hold.lock();
        NoteResult(*frame, error);
        FreeFrames.push_back(frame);
        Changed.notify_all();
    }
}

}  // namespace

void StartFrameWriters(const OutputFolder& folder) {
    StopFrameWriters();
    std::lock_guard<std::mutex> hold(Lock);
    Folder = &folder;
    Stopping = false;
    FirstError.clear();
    FailedIndex = -1;
    int cores = UsableCores();
    for (int i = 0; i < cores; ++i) {
        try {
            Workers.emplace_back(Work, FrameImage());
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    QueueLimit = 2 * Workers.size() + 1;
}

bool QueueFrame(int64_t index, const uint8_t* pixels, const uint8_t* dac) {
    std::unique_lock<std::mutex> hold(Lock);
    if (FailedIndex >= 0) return false;
    if (Workers.empty()) {
        static thread_local PalettedImage image = FrameImage();
        static thread_local Frame frame;
        frame.index = index;
        std::memcpy(frame.pixels, pixels, sizeof frame.pixels);
        std::memcpy(frame.dac, dac, sizeof frame.dac);
        hold.unlock();
        std::string error = WriteOne(frame, image);
        hold.lock();
        NoteResult(frame, error);
        return FailedIndex < 0;
    }
    Changed.wait(hold, [] { return Queue.size() < QueueLimit || FailedIndex >= 0; });
    if (FailedIndex >= 0) return false;
    Frame* frame;
    if (!FreeFrames.empty()) {
        frame = FreeFrames.back();
        FreeFrames.pop_back();
    } else {
        frame = new Frame;
    }
    frame->index = index;
    std::memcpy(frame->pixels, pixels, sizeof frame->pixels);
    std::memcpy(frame->dac, dac, sizeof frame->dac);
    Queue.push_back(frame);
    Changed.notify_all();
    return true;
}

void StopFrameWriters() {
    {
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = true;
        Changed.notify_all();
    }
    for (std::thread& worker : Workers) worker.join();
    std::lock_guard<std::mutex> hold(Lock);
    Workers.clear();
    for (Frame* frame : FreeFrames) delete frame;
    FreeFrames.clear();
    Stopping = false;
}

std::string FrameWriteError() {
    std::lock_guard<std::mutex> hold(Lock);
    return FirstError;
}

int64_t FirstFailedFrame() {
    std::lock_guard<std::mutex> hold(Lock);
    return FailedIndex;
}
