// Host keys to the bytes a PC keyboard sends in scan code set 1. Host keys are USB HID usage
// ids, which is what SDL's scancodes are.
#pragma once
#include <cstdint>

inline constexpr int MaxScanCodeBytes = 6;

// Writes the bytes of one press or release into `codes` and returns how many (0: a key the PC
// keyboard does not have). Release is the make code with bit 7 set; extended keys send E0h
// first; Print Screen and Pause send their longer sequences.
int PcScanCodes(int hidUsage, bool pressed, uint8_t codes[MaxScanCodeBytes]);
