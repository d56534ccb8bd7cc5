// The ten animation slots: opening, closing and the byte and palette reads.
#include "media/anim.h"

#include <string>

#include "machine/runtime.h"
#include "machine/transport_run.h"
#include "media/anim_slots.h"
#include "render/palette.h"

AnimSlotState AnimSlot[AnimSlotCount];

namespace {

// The runtime's error numbers for a file variable that is not open.
constexpr int FileNotOpen = 103;
constexpr int FileNotOpenForInput = 104;
constexpr int RangeCheckError = 201;

AnimSlotState& Slot(uint16_t slot) {
    // Callers pass 0 to 9; any other number would index past the table.
    if (slot >= AnimSlotCount) {
        RunError(RangeCheckError, "range check error: animation slot " + std::to_string(slot));
    }
    return AnimSlot[slot];
}

}  // namespace

FileReader& OpenSlotReader(uint16_t slot) {
    AnimSlotState& state = Slot(slot);
    if (!state.open) {
        RunError(FileNotOpenForInput,
                 "file not open for input: animation slot " + std::to_string(slot));
    }
    return state.reader;
}

void OpenAnim(const PString& name, uint16_t slot) {
    AnimSlotState& state = Slot(slot);
    // Opening a file variable that is still open closes it first, as the runtime does, so a
    // handle is never lost.
    if (state.open) {
        state.open = false;
        DosClose(state.reader.handle);
    }
    OpenReader(state.reader, name);
    state.open = true;
}

void CloseAnim(uint16_t slot) {
    AnimSlotState& state = Slot(slot);
    if (!state.open) {
        RunError(FileNotOpen, "file not open: animation slot " + std::to_string(slot));
    }
    state.open = false;
    CloseReader(state.reader);
}

uint8_t ReadAnimByte(uint16_t slot) {
    return ReadFileByte(OpenSlotReader(slot));
}

void ReadAnimPalette(uint16_t slot) {
    FileReader& reader = OpenSlotReader(slot);
    for (uint8_t& level : TargetPalette) level = ReadFileByte(reader);
}

void ResetAnimSlots() {
    for (AnimSlotState& state : AnimSlot) state = AnimSlotState{};
}

namespace {
// A seek runs the program again: no slot is open at its start.
const ProgramStateReset SlotsClosed(ResetAnimSlots);
}  // namespace
