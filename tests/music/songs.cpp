/*
 * Builds the songs the music tests play and works out, without the player, when their rows should
 * start. A module from TestSong can be turned into bytes by the module writer and stored with
 * WriteTempFile, which gives the player a file. ExpectedRows walks the same module's orders, speed
 * and tempo into a list of row starts, and ExpectedAt looks up a sample in that list.
 */
#include "songs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

s3m::Instrument SquareInstrument() {
    s3m::Instrument ins;
    ins.name = "square";
    // 64 samples per cycle at C-4 (8363 Hz): about 130 Hz.
    for (int i = 0; i < 64; ++i) ins.samples.push_back(i < 32 ? 24000 : -24000);
    ins.loop = true;
    ins.loopStart = 0;
    ins.loopEnd = 64;
    ins.sixteenBit = true;
    return ins;
}

s3m::Module TestSong(int channels, const std::vector<uint8_t>& orders, int patterns) {
    s3m::Module song;
    song.title = "test song";
    song.channels = channels;
    song.orders = orders;
    song.instruments.push_back(SquareInstrument());
    song.patterns.resize(patterns);
    for (s3m::Pattern& p : song.patterns) {
        for (int c = 0; c < channels; ++c) {
            s3m::Cell& cell = p.at(0, c);
            // The note index stays within one octave, 0 to 11, so channel 12 plays the same note
            // as channel 0.
            cell.note = s3m::Note(4, c % 12);
            cell.instrument = 1;
        }
    }
    return song;
}

std::string MakeMusicTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/k5music-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` must be writable and afterwards holds the
    // name to return.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    // Each call makes its own directory, so files of the same name never overwrite each other.
    std::string path = MakeMusicTempDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

PString PathString(const std::string& path) {
    return PStr(path);
}

// Every order entry but the end and skip marks must index `song.patterns`. Speed and tempo carry
// over from pattern to pattern and through a restart of the song. Patterns are added whole, so the
// list may run past `seconds`.
std::vector<ExpectedRow> ExpectedRows(const s3m::Module& song, double seconds) {
    std::vector<ExpectedRow> rows;
    const uint64_t limit = static_cast<uint64_t>(seconds * 44100);
    int speed = song.initialSpeed;
    int tempo = song.initialTempo;
    uint64_t sample = 0;
    uint16_t loops = 0;
    size_t order = 0;
    while (sample < limit) {
        if (order >= song.orders.size() || song.orders[order] == s3m::OrderEnd) {
            order = 0;
            ++loops;
            continue;
        }
        if (song.orders[order] == s3m::OrderSkip) {
            ++order;
            continue;
        }
        const s3m::Pattern& pattern = song.patterns[song.orders[order]];
        for (int r = 0; r < s3m::Rows; ++r) {
            for (int c = 0; c < song.channels; ++c) {
                const s3m::Cell& cell = pattern.rows[r][c];
                if (cell.effect == s3m::Effect('A') && cell.info != 0) speed = cell.info;
                if (cell.effect == s3m::Effect('T') && cell.info >= 0x20) tempo = cell.info;
            }
            rows.push_back({sample, static_cast<uint16_t>(order), static_cast<uint16_t>(r), loops});
            // 110250 is 2.5 * 44100, so a tick is 110250 / tempo samples, fraction dropped: at
            // tempo 125 it is 882, and a row at speed 6 takes 5292. The row's own effects were
            // read above, so they already count for its length.
            sample += static_cast<uint64_t>(speed) * (110250 / tempo);
        }
        ++order;
    }
    return rows;
}

// `rows` must not be empty and must rise by sample. With rows at 0 and 5292, sample 5291 gives the
// first and 5292 the second; a sample past the last start gives the last row.
ExpectedRow ExpectedAt(const std::vector<ExpectedRow>& rows, uint64_t sample) {
    ExpectedRow found = rows.front();
    for (const ExpectedRow& r : rows) {
        if (r.sample > sample) break;
        found = r;
    }
    return found;
}
