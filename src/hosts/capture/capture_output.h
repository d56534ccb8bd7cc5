// A capture run's output besides the recorder: the video exporter, loaded as a module. It is
// handed every refresh of the display as it begins and every sample of the mix as it is made,
// in the same places and with the same contents as the recorder's frames and audio.wav, so what
// it writes and how (FFmpeg) stays out of the program.
#pragma once
#include <cstdint>

#include "machine/display_frame.h"
#include "machine/host_port.h"
#include "machine/runtime.h"

class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;
    // Frame `frame.index` (0, 1, 2, ...) has begun (black when the picture is closed). A status
    // that does not go on ends the run with its code and report.
    virtual HostStatus Frame(const DisplayFrame& frame) = 0;
    // The next `frames` stereo frames of the mix at 44100 Hz, from the clock's start.
    virtual void Audio(const int16_t* stereo, uint64_t frames) = 0;
    // The program is about to write its line to the console (a progress line on the same
    // terminal ends first).
    virtual void BeforeConsoleLine() {}
    // The run is over (after the exit steps, with the signal handlers still in place); `result`
    // is the run's exit code and report, which the output may change.
    virtual void Finish(ProcessExit& result) = 0;
};
