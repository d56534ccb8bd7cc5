// Small modules for the music tests, made with the module writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/dos.h"
#include "s3m/s3m_writer.h"

// One looped square wave, loud, so a playing channel is never silent.
s3m::Instrument SquareInstrument();

// `patterns` patterns; every channel starts a note on row 0 of each. Speed 6, tempo 125.
s3m::Module TestSong(int channels, const std::vector<uint8_t>& orders, int patterns);

// Writes the module's bytes into a fresh temporary directory; returns the file's path.
std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name);
std::string MakeMusicTempDir();

PString PathString(const std::string& path);

// Where the rows of a song start, from its order list and its A and T effects alone:
// a tick is 2.5 / tempo seconds, a row `speed` ticks. Enough entries to cover `seconds`.
struct ExpectedRow {
    uint64_t sample = 0;
    uint16_t position = 0;
    uint16_t row = 0;
    uint16_t loopCount = 0;
};
std::vector<ExpectedRow> ExpectedRows(const s3m::Module& song, double seconds);
// The expected row heard at `sample`.
ExpectedRow ExpectedAt(const std::vector<ExpectedRow>& rows, uint64_t sample);
