#include "control/keyboard.h"

#include "control/work_buffers.h"
#include "machine/console.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/transport_run.h"
#include "machine/video.h"
#include "music/kit.h"
#include "music/music.h"

uint8_t KeyDown[128];
KeyVector SavedInt9Vector = nullptr;

namespace {
// The exit calls services that reach service points, where further queued key events arrive
// while Escape is still held; they must not start it again.
bool EscapeExitStarted = false;
}  // namespace

void KeyboardIsr(uint8_t scanCode) {
    // The acknowledge and end of interrupt belong to the keyboard and interrupt controllers;
    // the host's event queue has neither, so the routine starts at the table update.
    if (scanCode < 0x80) {
        KeyDown[scanCode] = 1;
    } else {
        KeyDown[scanCode & 0x7F] = 0;
    }
    // The table entry decides, not the code just read: Escape still held counts.
    if (KeyDown[1] != 0) EscapeExit();
}

void EscapeExit() {
    if (EscapeExitStarted) return;
    EscapeExitStarted = true;
    StopMusic();
    SetVideoMode(0x03);
    KitClose();
    ReleaseWorkBuffers();
    WriteConsoleLine(EscapeClosingLine);
    SetKeyVector(SavedInt9Vector);
    ExitProcess(0);
}

void ResetKeyboardHook() {
    EscapeExitStarted = false;
    for (uint8_t& k : KeyDown) k = 0;
    SavedInt9Vector = nullptr;
}

namespace {
const ProgramStateReset HookBack(ResetKeyboardHook);
}  // namespace
