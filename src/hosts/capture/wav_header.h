// The 44-byte header of a 16-bit stereo PCM WAV file at the mixing rate, for the recorder's
// audio.wav and the data set's preview of the music.
#pragma once
#include <cstdint>
#include <cstring>

#include "machine/little_endian.h"
#include "machine/timer.h"

inline constexpr int WavHeaderBytes = 44;
inline constexpr int WavBytesPerFrame = 4;  // 16-bit stereo
// A WAV file counts its bytes in 32 bits: a little over 6 hours of 44.1 kHz stereo.
inline constexpr uint64_t MaxWavFrames = (0xFFFFFFFFull - 36) / WavBytesPerFrame;

inline void PutWavHeader(uint8_t* header, uint64_t frames) {
    uint32_t data_bytes = static_cast<uint32_t>(frames * WavBytesPerFrame);
    std::memcpy(header, "RIFF", 4);
    PutLittleEndian(header + 4, 36 + data_bytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittleEndian(header + 16, 16, 4);
    PutLittleEndian(header + 20, 1, 2);  // PCM
    PutLittleEndian(header + 22, 2, 2);
    PutLittleEndian(header + 24, AudioRateHz, 4);
    PutLittleEndian(header + 28, AudioRateHz * WavBytesPerFrame, 4);
    PutLittleEndian(header + 32, WavBytesPerFrame, 2);
    PutLittleEndian(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLittleEndian(header + 40, data_bytes, 4);
}
