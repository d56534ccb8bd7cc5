// The host's audio output as a device: its stream is the clock. The output's thread fills the
// stream from the mix ring; the program starts, holds and stops the music on it and asks which
// module sample is heard.
#pragma once
#include <cstdint>
#include <string>

#include "music/device_output.h"

// The program's thread. Opens the default output with the module going on from `sample` (held
// silent while `held`); false with `reason`.
bool OutputOpenAt(uint64_t sample, bool held, std::string* reason);
void OutputClose();
bool OutputIsOpen();
// The output's stream and flow from silence, the music not begun (a device opened afresh).
void OutputReset();
// Whether the music plays on the open output: parked (false), it ramps to silence and keeps its
// stream (a seek).
void OutputPlays(bool plays);
// The open output takes the music again: from its next frame on it plays from the next module
// sample handed over (held silent while `held`).
void OutputGoesOn(bool held);
// A pause: the output ramps to silence, and back when resumed.
void OutputHold(bool held);
// Every stream frame so far holds at module sample `sample`: the music begins there.
void OutputHoldAllAt(uint64_t sample);

// The module sample heard at `now_ns` by the stream's clock.
uint64_t OutputHeardSample(int64_t now_ns);
// When the sound of a device that went away ran out: a device reported gone (not `stalled`)
// without a server clock stopped at the end of what its callbacks were handed; else now.
int64_t OutputRanOutNs(int64_t now_ns, bool stalled);
// The steady clock of the last fill callback.
int64_t OutputLastCallbackNs();
DeviceOutput OutputFigures();
