// LoadPcx on any bytes, at the demo's 256x256 and at small sizes taken from the input.
#include "media/pcx.h"

#include <cstdlib>

#include "fuzz_file.h"
#include "machine/machine_config.h"
#include "machine/memory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzTarget("k5fuzz-pcx");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!WriteFuzzFile(Target.path, data, size)) std::abort();
    LoadPcx(Target.name, Target.buffer, 256, 256);
    // Sizes from 0 up, from header bytes the loader does not look at.
    uint16_t bytesPerLine = size > 8 ? data[8] % 300 : 7;
    uint16_t lines = size > 10 ? data[10] % 40 : 3;
    LoadPcx(Target.name, Target.buffer, bytesPerLine, lines);
    return 0;
}
