// The slot table behind the animation stream operations.
#pragma once
#include <cstdint>

#include "media/anim.h"
#include "media/file_reader.h"

struct AnimSlotState {
    bool open = false;
    FileReader reader;
};

extern AnimSlotState AnimSlot[AnimSlotCount];

// The reader of an open slot; reading a closed slot ends the process with error 104.
FileReader& OpenSlotReader(uint16_t slot);
