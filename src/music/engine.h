// The mixer behind every device: libxmp plays the module one tick at a time, and the engine
// counts the samples it hands out itself, so a row's start is an exact sample index.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One row as it starts, at the sum of the lengths of all earlier ticks.
struct RowMark {
    uint64_t sample = 0;
    uint16_t position = 0;
    uint16_t pattern = 0;
    uint16_t row = 0;
    uint16_t speed = 0;
    uint16_t tempo = 0;
    uint16_t loopCount = 0;
};

using RowSink = void (*)(void* user, const RowMark& mark);

struct MixEngine {
    void* context = nullptr;  // the libxmp context, loaded
    uint16_t channels = 0;
    uint32_t lengthMs = 0;  // the song's length as libxmp reckons it
    bool playing = false;
    bool ended = false;         // the player stopped on its own (nothing left to play)
    uint64_t emitted = 0;       // samples handed out since the start
    std::vector<int16_t> tick;  // the tick being handed out, interleaved stereo
    size_t tickFrames = 0;
    size_t tickUsed = 0;
    RowSink rowSink = nullptr;
    void* rowUser = nullptr;
};

enum class EngineLoadResult { Loaded, Invalid, OutOfMemory };

// Loads an S3M from memory into a fresh context with the kit's player settings.
EngineLoadResult EngineLoad(MixEngine& engine, const uint8_t* bytes, size_t size);
// Starts playback at order position 0, sample 0. Rows go to `sink` as their ticks are played.
bool EngineStart(MixEngine& engine, RowSink sink, void* user);
void EngineStop(MixEngine& engine);
void EngineRelease(MixEngine& engine);

// Plays the next tick into engine.tick; returns its frames (0 once the player has ended).
size_t EnginePlayTick(MixEngine& engine);

// Hands out the next `frames` samples (into `stereo` unless null). Every tick that starts at or
// before the end of the span is played, so the rows up to that sample are known on return.
void EngineRender(MixEngine& engine, int16_t* stereo, uint64_t frames);
