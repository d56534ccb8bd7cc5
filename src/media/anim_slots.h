// The ten numbered slots the animation streams are read through, and their table.
#pragma once
#include <cstdint>

#include "media/file_reader.h"

inline constexpr int AnimSlotCount = 10;

struct AnimSlotState {
    bool open = false;
    FileReader reader;
};

extern AnimSlotState AnimSlot[AnimSlotCount];

// The slot's state; a number outside 0 to 9 ends the process with error 201.
AnimSlotState& CheckedAnimSlot(uint16_t slot);
// The reader of an open slot; reading a closed slot ends the process with error 104.
FileReader& OpenSlotReader(uint16_t slot);

// Marks every slot closed without touching a file. For tests, after ResetMachine has closed
// all files.
void ResetAnimSlots();
