// One frame of whatever type the bytes say, through the real slot reader: it must end, stay
// inside the 64 KB block and the palette, and leave nothing behind.
#include <cstdlib>

#include "fuzz_file.h"
#include "media/anim.h"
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
    ResetAnimSlots();
    Buffer = HeapAllocate(65535).segment;
    Path = FuzzFilePath("k5fuzz-anim");
    Name = PStr(Path);
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteFuzzFile(Path, data, size)) std::abort();
    OpenAnim(Name, 1);
    ReadAnimFrame(Buffer, 1);
    // The next byte of the stream, as a caller reads on after the frame.
    ReadAnimByte(1);
    CloseAnim(1);
    return 0;
}
