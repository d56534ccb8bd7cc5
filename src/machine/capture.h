// A capture output on the virtual clock (the video exporter): it is handed every refresh of the
// display as it begins, and by the capture host every sample of the mix as it is made (the port's
// audio_mixed), in the same places and with the same contents as the recorder's frames and
// audio.wav. The platform knows it only through
// this interface, so what it writes and how (FFmpeg) stays out of the platform library.
#pragma once
#include <cstdint>

#include "machine/runtime.h"

class CaptureOutput {
public:
    virtual ~CaptureOutput() = default;
    // Refresh `index` (0, 1, 2, ...) has begun: 320x200 indices and the 6-bit DAC as the display
    // shows them (black when the picture is closed). May throw ProcessExit to end the run.
    virtual void Frame(int64_t index, const uint8_t* pixels, const uint8_t* dac) = 0;
    // The next `frames` stereo frames of the mix at 44100 Hz, from the clock's start.
    virtual void Audio(const int16_t* stereo, uint64_t frames) = 0;
    // The program is about to write its line to the console (a progress line on the same
    // terminal ends first).
    virtual void BeforeConsoleLine() {}
    // The run is over (after the exit steps, with the signal handlers still in place); `result`
    // is the run's exit code and report, which the output may change.
    virtual void Finish(ProcessExit& result) = 0;
};

// Installs the output for the next RunPlatform on the virtual clock (nullptr: none). The caller
// keeps it alive until RunPlatform returns.
void SetCaptureOutput(CaptureOutput* output);
CaptureOutput* ActiveCaptureOutput();

// --- For the machine's files: hands the output every refresh begun up to the clock and not
// handed over yet (virtual clock); and back to no output.
void CaptureFramesUpToClock();
void ResetCapture();
