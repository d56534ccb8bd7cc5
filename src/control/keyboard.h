// The keyboard hook: a table of held keys, and the Escape exit from inside the interrupt.
#pragma once
#include <cstdint>

#include "machine/keys.h"

extern uint8_t KeyDown[128];
extern KeyVector SavedInt9Vector;

// INT 9: one scan code (bit 7 set on release). Escape held ends the run from here.
void KeyboardIsr(uint8_t scanCode);

// The Escape exit: music off, text mode, kit closed, buffers released, its closing line, the
// previous keyboard routine back, exit code 0. Runs at most once.
void EscapeExit();

inline constexpr const char* EscapeClosingLine =
    "Spiraali haisee. Salamointia. Herra is\x84 taivaassa.";

// Back to the state at program start (for tests that run the demo more than once).
void ResetKeyboardHook();
