#include "control/startup.h"

#include "control/keyboard.h"
#include "control/timeline.h"
#include "machine/console.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/transport_run.h"
#include "machine/video.h"
#include "music/kit.h"
#include "music/music.h"
#include "render/bigtext.h"
#include "render/buffers.h"
#include "render/trig.h"

FarPointer BufferBlocks[6];

namespace {
constexpr const char* NormalClosingLine = "Tee minulle lapsi! Tee! Ole kiltti!";

Segment* const BufferSegments[6] = {&BufA, &BufB, &BufC, &BufD, &BufE, &BufF};

void TakeWorkBuffers() {
    // Allocation and clearing alternate, buffer by buffer: a heap that runs out on the sixth
    // block ends the run with the first five already cleared and nothing hooked yet.
    for (int i = 0; i < 6; ++i) {
        BufferBlocks[i] = HeapAllocate(BufferRequestSize);
        *BufferSegments[i] = BufferBlocks[i].segment;
        ClearBuffer(*BufferSegments[i]);
    }
}

void StartUp() {
    TakeWorkBuffers();
    for (uint8_t& k : KeyDown) k = 0;
    SavedInt9Vector = GetKeyVector();
    SetKeyVector(KeyboardIsr);
    KitSetDefaults();
    KitInit();
    GetRomFont();
    SetVideoMode(0x13);
    BuildTrigTables();
}

void ShutDown() {
    StopMusic();
    SetVideoMode(0x03);
    KitClose();
    // The hook is still in force: an exit asked for while the picture closed (the mode switch
    // waits for the host) is taken now, the Escape way, before the BIOS routine is back.
    ServicePoint();
    SetKeyVector(SavedInt9Vector);
    for (FarPointer& block : BufferBlocks) HeapRelease(block, BufferRequestSize);
    WriteConsoleLine(NormalClosingLine);
    ExitProcess(0);
}
}  // namespace

void DemoMain() {
    StartUp();
    RunTimeline();
    // A viewer who asked for a loop sees the demo again from its start instead of its end.
    NoteProgramEnd();
    ShutDown();
}
