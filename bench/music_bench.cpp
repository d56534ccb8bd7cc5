// The mixer's cost against real time, and the cost of one music query while No Sound plays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/run.h"
#include "machine/runtime.h"
#include "music/engine.h"
#include "music/kit.h"
#include "music/music.h"
#include "s3m/s3m_writer.h"

namespace {

// Eight channels, a new note on each every row, so every voice mixes all the time.
std::vector<uint8_t> EightChannelModule() {
    s3m::Module song;
    song.channels = 8;
    song.orders = {0, 1};
    s3m::Instrument ins;
    for (int i = 0; i < 2048; ++i)
        ins.samples.push_back(static_cast<int16_t>((i * 37 % 4096) * 8 - 16384));
    ins.sixteenBit = true;
    ins.loop = true;
    ins.loopEnd = 2048;
    song.instruments.push_back(ins);
    song.patterns.resize(2);
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < s3m::Rows; ++r)
            for (int c = 0; c < 8; ++c) {
                s3m::Cell& cell = song.patterns[p].at(r, c);
                cell.note = s3m::Note(3 + c % 3, (r + c * 5) % 12);
                cell.instrument = 1;
                cell.volume = 40;
            }
    return s3m::WriteModule(song);
}

void BM_MixSecond(benchmark::State& state) {
    std::vector<uint8_t> bytes = EightChannelModule();
    MixEngine engine;
    if (EngineLoad(engine, bytes.data(), bytes.size()) != EngineLoadResult::Loaded ||
        !EngineStart(engine, nullptr, nullptr)) {
        state.SkipWithError("module did not load");
        return;
    }
    std::vector<int16_t> out(2 * 44100);
    for (auto _ : state) {
        EngineRender(engine, out.data(), 44100);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of music per second of work.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    EngineRelease(engine);
}
BENCHMARK(BM_MixSecond)->Unit(benchmark::kMillisecond);

benchmark::State* PollState = nullptr;
std::string PollModulePath;

// The query that PollMusic makes, without its pacing to the display refresh.
void QueryWhileNoSoundPlays() {
    KitSetDefaults();
    KitInit();
    StartMusic(PStr(PollModulePath));
    MusicPlayer = KitActivePlayer;
    for (auto _ : *PollState) {
        MusicPlayer->GetInformation(&MusicInfo);
        benchmark::DoNotOptimize(MusicInfo->Row);
    }
    StopMusic();
    KitClose();
    ExitProcess(0);
}

void BM_PollMusic(benchmark::State& state) {
    std::vector<uint8_t> bytes = EightChannelModule();
    char path[] = "/tmp/k5bench-music-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("cannot write the module");
        return;
    }
    close(fd);
    PollModulePath = path;
    PollState = &state;
    // The steady clock needs the platform's host; SDL's dummy video driver stands in for a
    // display, and No Sound is the device.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    RunOptions options;
    options.desktop.noSound = true;
    if (RunOnHost(options, QueryWhileNoSoundPlays) != 0) state.SkipWithError("run failed");
    unsetenv("SDL_VIDEODRIVER");
    ResetMachine();
    unlink(path);
}
BENCHMARK(BM_PollMusic);

}  // namespace
