// One frame of whatever type the bytes say, through the real slot reader: it must end, stay
// inside the 64 KB block and the palette, and leave nothing behind.
#include <cstdlib>

#include "fuzz_file.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "media/anim.h"
#include "media/anim_slots.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzTarget("k5fuzz-anim");
    ResetAnimSlots();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteFuzzFile(Target.path, data, size)) std::abort();
    OpenAnim(Target.name, 1);
    ReadAnimFrame(Target.buffer, 1);
    // The next byte of the stream, as a caller reads on after the frame.
    ReadAnimByte(1);
    CloseAnim(1);
    return 0;
}
