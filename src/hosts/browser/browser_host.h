// The browser host's own parts, between its files.
#pragma once
#include <cstdint>

// Hands the audio output as much of the mix as keeps its queue at the target depth.
void PumpAudio();
// Capture on the virtual clock: the first refresh the page wants.
void StartCapture(int64_t first_refresh);
