// Little-endian fields of the file formats the system writes (WAV, PCX, S3M).
#pragma once
#include <cstdint>

inline void PutLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
