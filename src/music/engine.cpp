#include "music/engine.h"

#include <xmp.h>

#include <algorithm>
#include <cstring>

#include "machine/timer.h"
#include "music/module_random.h"

namespace {
constexpr int StereoSeparationPercent = 70;
constexpr int DefaultPanPercent = 100;
// At libxmp's default gain one full-scale channel at volume 64 peaks at 0.41 of full scale, so
// four voices in phase on one side clip. One step down leaves room for an 8-channel chord.
constexpr int AmplifyFactor = 0;
constexpr int PlayerVolumePercent = 100;
// libxmp 4.5 draws the random vibrato and tremolo waveform from rand() (module_random.h);
// seeding it at every start makes two renders of the same module identical.
constexpr unsigned RandomWaveformSeed = 1;

xmp_context Context(MixEngine& engine) {
    return static_cast<xmp_context>(engine.context);
}

bool LooksLikeS3m(const uint8_t* bytes, size_t size) {
    return size >= 0x60 && std::memcmp(bytes + 0x2C, "SCRM", 4) == 0;
}
}  // namespace

EngineLoadResult EngineLoad(MixEngine& engine, const uint8_t* bytes, size_t size) {
    EngineRelease(engine);
    if (!LooksLikeS3m(bytes, size)) return EngineLoadResult::Invalid;
    xmp_context ctx = xmp_create_context();
    if (ctx == nullptr) return EngineLoadResult::OutOfMemory;
    xmp_set_player(ctx, XMP_PLAYER_DEFPAN, DefaultPanPercent);
    int result = xmp_load_module_from_memory(ctx, bytes, static_cast<long>(size));
    if (result != 0) {
        xmp_free_context(ctx);
        return result == -XMP_ERROR_SYSTEM ? EngineLoadResult::OutOfMemory
                                           : EngineLoadResult::Invalid;
    }
    xmp_module_info info{};
    xmp_get_module_info(ctx, &info);
    engine.context = ctx;
    engine.channels = static_cast<uint16_t>(info.mod != nullptr ? info.mod->chn : 0);
    engine.lengthMs = info.num_sequences > 0 && info.seq_data != nullptr
                          ? static_cast<uint32_t>(std::max(info.seq_data[0].duration, 0))
                          : 0;
    return EngineLoadResult::Loaded;
}

bool EngineStart(MixEngine& engine, RowSink sink, void* user) {
    xmp_context ctx = Context(engine);
    if (ctx == nullptr) return false;
    EngineStop(engine);
    SeedModuleRandom(RandomWaveformSeed);
    if (xmp_start_player(ctx, AudioRateHz, 0) != 0) return false;
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_set_player(ctx, XMP_PLAYER_MIX, StereoSeparationPercent);
    xmp_set_player(ctx, XMP_PLAYER_AMP, AmplifyFactor);
    xmp_set_player(ctx, XMP_PLAYER_VOLUME, PlayerVolumePercent);
    xmp_set_player(ctx, XMP_PLAYER_DSP, 0);
    xmp_set_player(ctx, XMP_PLAYER_FLAGS, 0);
    engine.playing = true;
    engine.ended = false;
    engine.emitted = 0;
    engine.tickFrames = engine.tickUsed = 0;
    engine.rowSink = sink;
    engine.rowUser = user;
    return true;
}

void EngineStop(MixEngine& engine) {
    if (engine.playing) xmp_end_player(Context(engine));
    engine.playing = false;
    engine.tickFrames = engine.tickUsed = 0;
}

void EngineRelease(MixEngine& engine) {
    EngineStop(engine);
    if (engine.context != nullptr) {
        xmp_release_module(Context(engine));
        xmp_free_context(Context(engine));
    }
    engine.context = nullptr;
    engine.channels = 0;
}

size_t EnginePlayTick(MixEngine& engine) {
    engine.tickFrames = engine.tickUsed = 0;
    if (!engine.playing || engine.ended) return 0;
    xmp_context ctx = Context(engine);
    // xmp_play_frame never stops at the end of the song: it goes back to the restart position
    // and counts a loop. It fails only when nothing is left to play (no playable order).
    if (xmp_play_frame(ctx) != 0) {
        engine.ended = true;
        return 0;
    }
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    size_t frames = static_cast<size_t>(std::max(fi.buffer_size, 0)) / (2 * sizeof(int16_t));
    if (fi.frame == 0 && engine.rowSink != nullptr) {
        RowMark mark;
        mark.sample = engine.emitted;
        mark.position = static_cast<uint16_t>(fi.pos);
        mark.pattern = static_cast<uint16_t>(fi.pattern);
        mark.row = static_cast<uint16_t>(fi.row);
        mark.speed = static_cast<uint16_t>(fi.speed);
        mark.tempo = static_cast<uint16_t>(fi.bpm);
        mark.loopCount = static_cast<uint16_t>(fi.loop_count);
        engine.rowSink(engine.rowUser, mark);
    }
    engine.tick.resize(2 * frames);
    std::memcpy(engine.tick.data(), fi.buffer, frames * 2 * sizeof(int16_t));
    engine.tickFrames = frames;
    return frames;
}

void EngineRender(MixEngine& engine, int16_t* stereo, uint64_t frames) {
    const uint64_t end = engine.emitted + frames;
    for (;;) {
        size_t left = engine.tickFrames - engine.tickUsed;
        if (left == 0) {
            // A tick that starts exactly at the end is played too: its row is at or before it.
            if (engine.emitted > end || EnginePlayTick(engine) == 0) break;
            continue;
        }
        if (engine.emitted == end) break;
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, end - engine.emitted));
        if (stereo != nullptr) {
            std::memcpy(stereo, engine.tick.data() + 2 * engine.tickUsed, n * 2 * sizeof(int16_t));
            stereo += 2 * n;
        }
        engine.tickUsed += n;
        engine.emitted += n;
    }
    // An ended player is silent.
    if (engine.emitted < end) {
        if (stereo != nullptr) std::memset(stereo, 0, (end - engine.emitted) * 2 * sizeof(int16_t));
        engine.emitted = end;
    }
}
