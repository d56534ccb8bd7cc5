// Buffered reading of data files under the runtime's rule: a byte 1Ah inside a file is data, and
// at and after the end every read yields 1Ah without an error.
#include "media/file_reader.h"

#include <algorithm>
#include <string>

#include "machine/runtime.h"
#include "machine/video.h"

void OpenReader(FileReader& reader, const PString& name) {
    // The runtime keeps 79 characters of a file name, as DOS paths go.
    size_t length = std::min<size_t>(name[0], sizeof reader.name - 1);
    std::copy_n(name.data() + 1, length, reader.name);
    reader.name[length] = '\0';
    reader.fill = 0;
    reader.position = 0;
    reader.ended = false;
    reader.bytesPastEnd = 0;
    int code = DosOpenRead(reader.name, reader.handle);
    if (code != 0) {
        RunError(code, std::string("cannot open ") + reader.name + ": " + LastHostError());
    }
}

void CloseReader(FileReader& reader) {
    int code = DosClose(reader.handle);
    if (code != 0) {
        RunError(code, std::string("cannot close ") + reader.name + ": " + LastHostError());
    }
}

namespace {

// After the end every read yields 1Ah, so a refill may as well deliver a whole buffer of them:
// the bytes are the same, and the reads keep the rhythm of one service point per 128.
uint8_t FillWithEndBytes(FileReader& reader) {
    std::fill_n(reader.buffer, FileBufferBytes, EndOfFileByte);
    reader.ended = true;
    reader.fill = FileBufferBytes;
    reader.position = 1;
    reader.bytesPastEnd += FileBufferBytes;
    return EndOfFileByte;
}

}  // namespace

uint8_t RefillAndRead(FileReader& reader) {
    if (reader.ended) {
        // A file opened read-only does not grow while the one program reads it, so the file
        // is not asked again; the refill stays a service point all the same.
        ServicePoint();
        return FillWithEndBytes(reader);
    }
    uint16_t delivered = 0;
    // Each refill is a service point of the platform (DosRead latches the picture and hands
    // queued keys to the keyboard hook before it reads).
    int code = DosRead(reader.handle, reader.buffer, FileBufferBytes, delivered);
    if (code != 0) {
        RunError(code, std::string("cannot read ") + reader.name + ": " + LastHostError());
    }
    if (delivered == 0) return FillWithEndBytes(reader);
    reader.fill = delivered;
    reader.position = 1;
    return reader.buffer[0];
}
