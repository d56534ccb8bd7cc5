// Renders a module the way the kit plays it (same player settings), without a device: for
// tools that measure the mix and for benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RowStart {
    uint64_t sample = 0;  // stereo frame at which the row starts
    uint16_t position = 0;
    uint16_t pattern = 0;
    uint16_t row = 0;
};

struct RenderedModule {
    std::vector<int16_t> stereo;  // interleaved, 44100 Hz
    std::vector<RowStart> rows;
};

// Renders until `untilPosition` is first reached (the audio ends where its first row would
// start) or `maxSeconds` pass; a negative position renders `maxSeconds`. `rows` are the rows that
// start inside the audio. False with *error set when the module does not load.
bool RenderModule(const std::vector<uint8_t>& moduleBytes, int untilPosition, double maxSeconds,
                  RenderedModule& out, std::string* error);
