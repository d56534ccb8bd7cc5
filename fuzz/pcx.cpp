// LoadPcx on any bytes, at the demo's 256x256 and at small sizes taken from the input.
#include "media/pcx.h"

#include <cstdlib>

#include "fuzz_file.h"
#include "platform/host.h"
#include "platform/memory.h"

namespace {
std::string Path;
PString Name;
Segment Buffer = 0;

void RemoveFile() {
    std::remove(Path.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ResetPlatform();
    Buffer = HeapAllocate(65535).segment;
    Path = FuzzFilePath("k5fuzz-pcx");
    Name = PStr(Path);
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteFuzzFile(Path, data, size)) std::abort();
    LoadPcx(Name, Buffer, 256, 256);
    // Sizes from 0 up, from header bytes the loader does not look at.
    uint16_t bytesPerLine = size > 8 ? data[8] % 300 : 7;
    uint16_t lines = size > 10 ? data[10] % 40 : 3;
    LoadPcx(Name, Buffer, bytesPerLine, lines);
    return 0;
}
