// The ring every device takes the mix from: the playing engine renders into it ahead of what is
// handed over, and it keeps what was handed over for a while, so a new device goes on from the
// sample heard when the old one went away.
#pragma once
#include <cstdint>
#include <mutex>

#include "music/engine.h"

// Rendering never runs more than half of the ring ahead of what is handed over.
inline constexpr uint64_t RingFrames = 65536;

// The ring's state and the output's flow. Lock order: the ring's render lock (mix_ring.cpp), this,
// the output's clock lock (output_stream.cpp), the row log's (heard_row_log.cpp). The audio
// output's own locks (libpulse's) come before all of them: the program never calls the output
// while it holds one of these.
extern std::mutex EngineLock;

// Under EngineLock: the engine that plays (nullptr: none), the module sample handed over next,
// and the frame of module sample `sample` (rendered already, and not past a ring's length back).
MixEngine* PlayingEngine();
uint64_t NextHandSample();
void SetNextHandSample(uint64_t sample);
const int16_t* RingFrame(uint64_t sample);

// Under EngineLock: renders the module up to sample `end` (at most half the ring ahead of what is
// handed over), then hands the next `frames` samples over (into `stereo` unless null).
void MixUpTo(uint64_t end);
void Hand(int16_t* stereo, uint64_t frames);

// The program's thread: `engine` (started) plays from the next sample handed over, which is its
// sample 0; and back to none, after which nothing renders it.
void RingStartEngine(MixEngine* engine);
void RingStopEngine();

// The program's thread, on the virtual clock: a helper renders the module ahead, beside the
// scenes, until MixAheadStop. Without it (no thread to be had) the program renders it all itself.
void MixAheadStart();
void MixAheadStop();
