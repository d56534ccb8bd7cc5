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

#include "hosts/capture/png.h"
#include "machine/output_file.h"
#include "machine/display_frame.h"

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
bool FailedOutOfMemory = false;  // the first failure was memory: FirstError is made on demand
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
// What writing a frame came to. Out of memory, the message is made later on the caller's
// thread: making it here could fail the same way, and a writer thread has nowhere to throw.
struct WriteResult {
    std::string error;  // empty: written (or out of memory)
    bool out_of_memory = false;
    bool Failed() const { return out_of_memory || !error.empty(); }
};

WriteResult WriteOne(const Frame& frame, PalettedImage& image) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame.index));
    WriteResult result;
    try {
        std::memcpy(image.pixels.data(), frame.pixels, sizeof frame.pixels);
        DacColours colours;
        DacToColours(frame.dac, colours);
        for (int i = 0; i < 256; ++i) {
            image.palette[3 * i] = ColourRed(colours[i]);
            image.palette[3 * i + 1] = ColourGreen(colours[i]);
            image.palette[3 * i + 2] = ColourBlue(colours[i]);
        }
        WritePalettedPng(*Folder, name, image, &result.error);
    } catch (const std::bad_alloc&) {
        result.error.clear();
        result.out_of_memory = true;
    }
    return result;
}

// Under Lock; allocates nothing.
void NoteResult(const Frame& frame, WriteResult& result) {
    if (!result.Failed()) return;
    if (FailedIndex < 0 || frame.index < FailedIndex) {
        FailedIndex = frame.index;
        FirstError.swap(result.error);
        FailedOutOfMemory = result.out_of_memory;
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
        WriteResult result = skip ? WriteResult{} : WriteOne(*frame, image);
        hold.lock();
        NoteResult(*frame, result);
        FreeFrames.push_back(frame);  // room reserved: no frame is ever lost to a failed push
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
    FailedOutOfMemory = false;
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
    // Every frame in use (queued or being written) comes back to the free list.
    FreeFrames.reserve(QueueLimit + Workers.size() + 1);
}

bool QueueFrame(const DisplayFrame& display) {
    int64_t index = display.index;
    const uint8_t* pixels = display.pixels;
    const uint8_t* dac = display.dac;
    std::unique_lock<std::mutex> hold(Lock);
    if (FailedIndex >= 0) return false;
    if (Workers.empty()) {
        static thread_local PalettedImage image = FrameImage();
        static thread_local Frame frame;
        frame.index = index;
        std::memcpy(frame.pixels, pixels, sizeof frame.pixels);
        std::memcpy(frame.dac, dac, sizeof frame.dac);
        hold.unlock();
        WriteResult result = WriteOne(frame, image);
        hold.lock();
        NoteResult(frame, result);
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
    if (!FailedOutOfMemory) return FirstError;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(FailedIndex));
    return "cannot write " + Folder->Path() + "/" + name + ": out of memory";
}

int64_t FirstFailedFrame() {
    std::lock_guard<std::mutex> hold(Lock);
    return FailedIndex;
}
