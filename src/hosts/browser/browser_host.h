// The browser host's own parts, between its files.
#pragma once
#include <cstdint>
#include <string>

#include "machine/display_frame.h"
#include "machine/host_port.h"
#include "machine/transport_run.h"

// Hands the audio output as much of the mix as keeps its queue at the target depth.
void PumpAudio();
// Capture on the virtual clock: the first refresh the page wants.
void StartCapture(int64_t first_refresh);
// A frame handed over: live, kept for the page's next animation frame; in a capture, the
// refresh the page wants goes to it.
HostStatus BrowserFrameBegun(const DisplayFrame& frame);
// Back to live frames (a new run).
void StopCapture();

// The audio output the host port hands the machine: the page's AudioWorklet. Live only: on the
// virtual clock no device could follow, and open fails with the reason.
bool BrowserAudioOpen(AudioFill fill, void* user, AudioOutputInfo& info, std::string* reason);
void BrowserAudioClose();
bool BrowserAudioLost(std::string* reason);

// On the virtual clock: yields to the page once the run has kept its thread for a slice.
void YieldWhenSliceIsUp();
// The start point the page asked for the next run (then the beginning again).
StartPoint TakeStartPoint();
