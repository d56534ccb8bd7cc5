/*
 * Builds a temporary data directory from five copied files and a generated module that takes the
 * place of the music. One table of speeds per order position drives both the module and the
 * function that predicts when a position starts, so the two agree as long as both read that table.
 */
#include "support/fast_data.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "s3m/s3m_writer.h"
#include "support/run_child.h"

namespace {
// A tick lasts about 9.8 ms. The speeds below add up to 23, so the song takes 64 * 23 = 1472
// ticks, about 14.4 s, and position 10 alone lasts 384 ticks, about 3.8 s.
constexpr double TickSeconds = 2.5 / 255;  // tempo 255
// Speed of each order position: 1 tick a row, 4 where a fade-in runs, 6 under the 2.6 s fade.
constexpr int PositionSpeed[12] = {1, 1, 1, 1, 4, 1, 1, 1, 4, 1, 6, 1};

s3m::Module FastModule() {
    s3m::Module song;
    song.title = "fast timeline";
    song.channels = 1;
    song.initialTempo = 255;
    song.initialSpeed = 1;
    s3m::Instrument tone;
    tone.name = "tone";
    tone.sixteenBit = true;
    for (int i = 0; i < 64; ++i) tone.samples.push_back(i < 32 ? 12000 : -12000);
    tone.loop = true;
    tone.loopEnd = 64;
    song.instruments.push_back(tone);
    const int speeds[3] = {1, 4, 6};
    for (int speed : speeds) {
        s3m::Pattern p;
        p.at(0, 0) = {s3m::Note(4, 0), 1, 32, s3m::Effect('A'), static_cast<uint8_t>(speed)};
        song.patterns.push_back(p);
    }
    for (int speed : PositionSpeed) {
        // The numbers 0, 1 and 2 follow the order of the speeds array above; a new speed needs a
        // pattern there and a case here.
        song.orders.push_back(static_cast<uint8_t>(speed == 1 ? 0 : speed == 4 ? 1 : 2));
    }
    return song;
}
}  // namespace

double FastPositionStartSeconds(int position) {
    double t = 0;
    // Position 5 starts after 64 * (1 + 1 + 1 + 1 + 4) = 512 ticks, about 5.0 s.
    for (int p = 0; p < position && p < 12; ++p) t += 64 * PositionSpeed[p] * TickSeconds;
    return t;
}

std::string MakeFastDataDir() {
    std::string dir = MakeTempDir("k5-fast-data");
    if (dir.empty()) return dir;
    const std::filesystem::path source = BuildPath("data");
    for (const char* name : {"epilli.zr7", "sulvake.zr7", "kroop.zr7", "tarpo.zr7", "mirvel.zr7"}) {
        std::filesystem::copy_file(source / name, std::filesystem::path(dir) / name);
    }
    std::vector<uint8_t> bytes = s3m::WriteModule(FastModule());
    std::ofstream out(dir + "/gaggu.zr7", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? dir : std::string();
}
