/*
 * Plays a module on an engine of its own, tick by tick, with no device involved. Each
 * EnginePlayTick call leaves its samples in engine.tick and reports starting rows through
 * CollectRow, and the loop appends the samples to the output. Rows that start inside the kept
 * audio are copied out at the end.
 */
#include "music/offline_render.h"

#include <algorithm>
#include <cmath>

#include "machine/timer.h"
#include "music/engine.h"

namespace {
void CollectRow(void* user, const RowMark& mark) {
    auto* rows = static_cast<std::vector<RowMark>*>(user);
    rows->push_back(mark);
}
}  // namespace

bool RenderModule(const std::vector<uint8_t>& moduleBytes, int untilPosition, double maxSeconds,
                  RenderedModule& out, std::string* error) {
    out.stereo.clear();
    out.rows.clear();
    MixEngine engine;
    EngineLoadResult loaded = EngineLoad(engine, moduleBytes.data(), moduleBytes.size());
    if (loaded != EngineLoadResult::Loaded) {
        if (error != nullptr)
            *error = loaded == EngineLoadResult::OutOfMemory ? "Out of conventional memory"
                                                             : "Invalid module file";
        return false;
    }
    std::vector<RowMark> marks;
    if (!EngineStart(engine, CollectRow, &marks)) {
        EngineRelease(engine);
        if (error != nullptr) *error = "Unable to start playback";
        return false;
    }
    // Zero or negative seconds give 0 frames: the loop is skipped and the result is empty but
    // successful.
    const uint64_t maxFrames =
        maxSeconds > 0 ? static_cast<uint64_t>(std::floor(maxSeconds * AudioRateHz)) : 0;
    // Tick by tick, so the render stops exactly where the wanted position's first row starts.
    while (out.stereo.size() / 2 < maxFrames) {
        size_t marksBefore = marks.size();
        size_t frames = EnginePlayTick(engine);
        if (frames == 0) break;
        // Leaves before the tick is appended, so its row starts exactly at the end of the audio
        // and the filter below drops it. Positions are unsigned, so a negative untilPosition never
        // matches.
        if (marks.size() > marksBefore && marks.back().position == untilPosition) break;
        // Cuts the last tick to fit: with 1000 frames wanted and ticks of 882, the second adds
        // 118.
        size_t keep =
            static_cast<size_t>(std::min<uint64_t>(frames, maxFrames - out.stereo.size() / 2));
        out.stereo.insert(out.stereo.end(), engine.tick.begin(), engine.tick.begin() + 2 * keep);
        engine.emitted += frames;
    }
    for (const RowMark& m : marks) {
        if (m.sample >= out.stereo.size() / 2) break;
        out.rows.push_back(RowStart{m.sample, m.position, m.pattern, m.row});
    }
    EngineRelease(engine);
    return true;
}
