// The runtime's buffered reading of a data file, shared by the animation slots and the PCX
// loader: 128 bytes per DOS read, every byte as stored, 1Ah at and after the end of the file.
#pragma once
#include <cstdint>

#include "platform/dos.h"
#include "platform/files.h"

inline constexpr int FileBufferBytes = 128;
// What a read at and after the end of a file yields.
inline constexpr uint8_t EndOfFileByte = 0x1A;

struct FileReader {
    DosHandle handle = 0;
    uint16_t fill = 0;      // bytes the last refill delivered
    uint16_t position = 0;  // next unread byte of buffer
    bool ended = false;     // a refill has delivered nothing: every later read is 1Ah
    // Reads answered with 1Ah because the file had ended; a decoder that makes no progress over
    // many of them is reading a stream that can never complete.
    uint32_t readsPastEnd = 0;
    char name[80] = {};     // the first 79 characters of the name, for the open and the reports
    uint8_t buffer[FileBufferBytes] = {};
};

// Opens name read-only; a failure ends the process with the DOS error code.
void OpenReader(FileReader& reader, const PString& name);
// Closes the file; a failure ends the process with the DOS error code.
void CloseReader(FileReader& reader);
// The slow path of ReadFileByte: refills the buffer with one DOS read and returns its first
// byte, or 1Ah when the refill delivered nothing.
uint8_t RefillAndRead(FileReader& reader);

inline uint8_t ReadFileByte(FileReader& reader) {
    if (reader.position < reader.fill) return reader.buffer[reader.position++];
    return RefillAndRead(reader);
}
