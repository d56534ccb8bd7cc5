// Writes Scream Tracker 3 modules: order list, patterns, PCM instruments. Used by the tests to
// build their own small modules and by kelvas5-data for the demo's music.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace s3m {

inline constexpr uint8_t NoNote = 255;
inline constexpr uint8_t NoteOff = 254;
inline constexpr uint8_t NoVolume = 255;
inline constexpr uint8_t OrderSkip = 0xFE;  // "+++" marker: skipped by the player
inline constexpr uint8_t OrderEnd = 0xFF;   // "---": end of song, back to position 0
inline constexpr int Rows = 64;
inline constexpr int MaxChannels = 32;

// S3M note byte: octave in the high nibble, semitone (0 = C) in the low one. C-4 is Note(4, 0).
constexpr uint8_t Note(int octave, int semitone) {
    return static_cast<uint8_t>((octave << 4) | semitone);
}
// Effect letters as the format stores them: 'A' is 1 ... 'Z' is 26.
constexpr uint8_t Effect(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

struct Cell {
    uint8_t note = NoNote;
    uint8_t instrument = 0;  // 1-based, 0 for none
    uint8_t volume = NoVolume;  // 0..64
    uint8_t effect = 0;      // Effect('A') .. Effect('Z'), 0 for none
    uint8_t info = 0;
};

struct Pattern {
    std::array<std::array<Cell, MaxChannels>, Rows> rows{};
    Cell& at(int row, int channel) { return rows[row][channel]; }
};

struct Instrument {
    std::string name;                // up to 27 characters
    bool sixteenBit = false;
    std::vector<int16_t> samples;    // signed PCM; 8-bit instruments use the high byte
    uint32_t c2spd = 8363;           // sample rate at which C-4 plays at pitch
    bool loop = false;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;            // exclusive
    uint8_t volume = 64;
};

struct Module {
    std::string title;               // up to 27 characters
    int channels = 4;                // 1..32, channel i panned by channelPan[i]
    std::array<uint8_t, MaxChannels> channelPan{};  // 0 (left) .. 15 (right); 0 means default
    uint8_t initialSpeed = 6;
    uint8_t initialTempo = 125;
    uint8_t globalVolume = 64;
    uint8_t masterVolume = 0x30;     // the stereo flag (80h) is added by the writer
    std::vector<uint8_t> orders;     // pattern numbers, OrderSkip, OrderEnd
    std::vector<Instrument> instruments;
    std::vector<Pattern> patterns;
};

std::vector<uint8_t> WriteModule(const Module& module);

}  // namespace s3m
