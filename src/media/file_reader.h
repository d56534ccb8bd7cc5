// The runtime's buffered reading of a data file, shared by the animation slots and the PCX
// loader: 128 bytes per DOS read, every byte as stored, 1Ah at and after the end of the file.
#pragma once
#include <cstdint>

#include "machine/dos.h"
#include "machine/files.h"

inline constexpr int FileBufferBytes = 128;
// What a read at and after the end of a file yields.
inline constexpr uint8_t EndOfFileByte = 0x1A;

struct FileReader {
    DosHandle handle = 0;
    uint16_t fill = 0;      // bytes the last refill delivered
    uint16_t position = 0;  // next unread byte of buffer
    // A refill has delivered nothing: from then on each refill fills the buffer with 1Ah.
    bool ended = false;
    uint32_t bytesPastEnd = 0;  // bytes 1Ah put into the buffer since the end
    char name[80] = {};         // the first 79 characters of the name, for the open and the reports
    uint8_t buffer[FileBufferBytes] = {};
};

// Opens name read-only; a failure ends the process with the DOS error code.
void OpenReader(FileReader& reader, const PString& name);
// Closes the file; a failure ends the process with the DOS error code.
void CloseReader(FileReader& reader);
// The slow path of ReadFileByte: refills the buffer with one DOS read and returns its first
// byte, or 1Ah when the refill delivered nothing.
uint8_t RefillAndRead(FileReader& reader);

// Reads answered with 1Ah because the file had ended, given the buffer position; a decoder that
// makes no progress over many of them is reading a stream that can never complete.
inline uint32_t ReadsPastEnd(const FileReader& reader, uint16_t position) {
    return reader.ended ? reader.bytesPastEnd - (reader.fill - position) : 0;
}

inline uint8_t ReadFileByte(FileReader& reader) {
    if (reader.position < reader.fill) return reader.buffer[reader.position++];
    return RefillAndRead(reader);
}
