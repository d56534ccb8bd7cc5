// What the platform's own files tell each other. Nothing outside src/platform includes this.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "machine/host.h"

// --- Resetting, one call per file, in the order ResetPlatform makes them.
void ResetMemory();
void ResetFiles();
void ResetExitSteps();
void ResetKeys();
void ResetVideo();
void ResetClock(const PlatformOptions& options);
void ResetAudio();

// --- The clock (timer.cpp).
// The clock in ticks since the platform started: ticks are chosen so that a millisecond, an
// audio sample and a display refresh are all whole numbers of them.
int64_t ClockTicks();
int64_t TicksPerSecond();
int64_t TicksPerSample();
int64_t RefreshPeriodTicks();
// Real clock: the steady clock's nanoseconds at which refresh `index` begins.
int64_t RefreshStartNs(int64_t index);
// Real clock: the nanoseconds of the next latch; ServicePoint compares against it alone.
extern int64_t NextLatchNs;
// The host: a frame latched at `latched_ns` is on screen around `shown_middle_ns` (the middle of
// the host refresh it is shown in); the music query looks that far ahead.
void NoteFrameShown(int64_t latched_ns, int64_t shown_middle_ns);
// The only place the program waits on the real clock: until std::chrono::steady_clock reads
// `steady_ns` (its count since its epoch, in ns). Each host provides it: the desktop sleeps
// (sleep.cpp), the browser yields to the page until then.
void SleepUntilSteadyNs(int64_t steady_ns);

// --- Pending work at the service point (keys.cpp): one atomic word, so an idle service point
// is a clock read and this load.
inline constexpr int PendingKeys = 1;
inline constexpr int PendingExit = 2;
extern std::atomic<int> ServicePending;
// Hands queued scan codes to the key vector on the program's thread.
void DeliverQueuedKeys();

// --- The picture (video.cpp).
bool PictureOpen();
// Copies the screen and the DAC into the frame the host presents (real clock).
void LatchFrame();
// Fills 64000 pixels and 768 DAC levels with what the display shows now (black when closed).
void CurrentPicture(uint8_t* pixels, uint8_t* dac);

// A frame as the display shows it: 320x200 indices and the 6-bit DAC.
struct LatchedFrame {
    uint8_t pixels[64000];
    uint8_t dac[768];
    bool open = false;
    uint64_t sequence = 0;   // grows with every latch
    int64_t latched_ns = 0;  // steady clock (MonotonicNs) of the latch
};
// The newest latched frame, copied out under the latch's lock (the host calls this).
void CopyLatchedFrame(LatchedFrame& out);
// The newest latch's sequence, without the copy: the host polls it to know whether to present.
uint64_t LatchedSequence();

// Refreshes of the emulated display while the picture was open (real clock): a refresh is missed
// when the program reached no service point within it, so no frame was latched for it.
struct RefreshCounts {
    int64_t latched = 0;
    int64_t missed = 0;
    int64_t longest_gap = 0;  // most refreshes missed in a row
};
RefreshCounts CurrentRefreshCounts();

// --- The host (host.cpp): the program asks it to show or close the window and, when closing,
// waits until the picture is gone, so the closing line follows it.
void RequestPicture(bool open);

// --- The recorder (recorder.cpp), on the virtual clock.
// Creates DIR if needed, locks it and starts audio.wav; a folder that holds an earlier
// recording is refused unless `overwrite`, which removes its frames and audio.wav first.
// False with *error set.
bool StartRecorder(const std::string& dir, const RefreshRate& refresh, bool overwrite,
                   std::string* error);
// Writes a frame for every refresh that has begun up to the clock and not been written yet.
void RecordFramesUpToClock();
// Ends the recording: audio.wav at the frames' exact length, and the ffmpeg line on stderr.
// False with *error set when a file could not be written.
bool FinishRecorder(std::string* error);
void ResetRecorder();

// --- The capture output (capture.cpp), on the virtual clock: hands it every refresh begun up
// to the clock and not handed over yet.
void CaptureFramesUpToClock();
void ResetCapture();

// --- Audio (audio.cpp): the host reports a removed device.
void NoteAudioDeviceRemoved(uint32_t device);
