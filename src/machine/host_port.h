// What a host gives the machine: the machine calls a host only through this port. A host (the
// desktop's window and capture, the browser's page) installs its port before it resets the
// machine and runs the demo. With none installed (the tools, fuzzers, benchmarks and unit tests
// that need only a machine) the machine runs alone: waits sleep on the steady clock, nobody shows
// the picture, there is no audio output and nothing is recorded.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

// The audio output's fill callback: runs on the output's own thread, must not block, and writes
// exactly `frames` interleaved stereo frames at 44100 Hz, however many the driver asks for.
using AudioFill = void (*)(void* user, int16_t* stereo, int frames);

struct AudioOutputInfo {
    int rate_hz = 0;
    int asked_frames = 0;    // frames per callback asked for (a power of two)
    int buffer_frames = 0;   // frames per callback granted
    int latency_frames = 0;  // frames between handing a sample over and hearing it (estimate)
    bool server_clock = false;  // audio_heard_frames answers
    std::string back_end;       // "pulse", or SDL's driver name
    // A device that knows when its stream is heard (the browser's, from the audio context's
    // output timestamps) says how many of the frames handed to it are not heard yet; the heard
    // sample is then the handed count less these. nullptr: the heard sample follows from the
    // server clock, or from the fill callbacks' timing and latency_frames.
    uint64_t (*unheard_frames)() = nullptr;
};

// What a port call asks of the run: go on, or end it with `code` and `report` (lines for stderr,
// written after the machine is given back). A host never throws through the machine: the
// machine ends the run itself, through its exit steps.
struct HostStatus {
    bool go_on = true;
    int code = 0;
    std::string report;
    static HostStatus Ok() { return {}; }
    static HostStatus End(int code, std::string report) {
        return {false, code, std::move(report)};
    }
};

struct DisplayFrame;

struct HostPort {
    // The only place the program waits on the real clock: until std::chrono::steady_clock reads
    // `steady_ns` (its count since its epoch, in ns).
    void (*wait_until)(int64_t steady_ns);
    // The program switched to mode 13h (true) or text mode. Returns at once; picture_settled
    // says when the host shows what was asked (after a close the machine waits for it, so the
    // closing line follows the picture's end).
    void (*show_picture)(bool open);
    bool (*picture_settled)();
    // A refresh of the display began, on the program's thread. A run shown in real time hands
    // the host the newest picture at each refresh that passed (and at a mode switch); a capture
    // run hands every refresh from its first, numbered (DisplayFrame::index). The frame is the
    // machine's: a host that keeps it copies it. nullptr: no host takes frames, none is made.
    HostStatus (*frame_begun)(const DisplayFrame& frame);
    // The program is about to write a line to the console (a progress line ends first).
    void (*console_line)();
    // The virtual clock moved (a capture run, or a seek's run up to its moment): a host that
    // shares its thread with the program (the page) may let its own work run here; nothing the
    // program sees changes. nullptr: nothing to do.
    void (*virtual_clock_moved)();

    // The audio output, 44100 Hz 16-bit stereo: opens the default device (false with `reason`
    // when there is none); true once the device is gone (`reason` says why); with a server
    // clock, the stream frames heard by now.
    bool (*audio_open)(AudioFill fill, void* user, AudioOutputInfo& info, std::string* reason);
    void (*audio_close)();
    bool (*audio_lost)(std::string* reason);
    bool (*audio_heard_frames)(uint64_t& frames);

    // The virtual clock's mix, 44100 Hz interleaved stereo, as the sound kit makes it: every
    // sample from the clock's start (the silence before the music too) in order, handed over
    // when the clock passes it (the recorder and the video exporter take it).
    void (*audio_mixed)(const int16_t* stereo, uint64_t frames);

    // The host's own parts back to their state before a run (as the machine resets).
    void (*reset)();
};

// Installs `port` (kept by the caller for the process's life); nullptr: the machine alone.
void SetHostPort(const HostPort* port);
// The port in force: the installed one, or the machine-alone one.
const HostPort& Host();

// The machine-alone wait: an absolute sleep on CLOCK_MONOTONIC (which std::chrono::steady_clock
// reads), which a signal only restarts. The desktop's port waits the same way.
void SleepUntilSteadyNs(int64_t steady_ns);
