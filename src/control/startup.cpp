#include "control/startup.h"

#include "control/keyboard.h"
#include "control/timeline.h"
#include "control/work_buffers.h"
#include "machine/console.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/transport_run.h"
#include "machine/video.h"
#include "music/kit.h"
#include "music/music.h"
#include "render/bigtext.h"
#include "render/trig.h"

namespace {
constexpr const char* NormalClosingLine = "Tee minulle lapsi! Tee! Ole kiltti!";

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
    ReleaseWorkBuffers();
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
