#include "media/anim_slots.h"

#include <string>

#include "machine/runtime.h"
#include "machine/transport_run.h"

AnimSlotState AnimSlot[AnimSlotCount];

namespace {

// The runtime's error numbers for a file variable that is not open for input, and for an index
// out of range.
constexpr int FileNotOpenForInput = 104;
constexpr int RangeCheckError = 201;

// A seek runs the program again: no slot is open at its start.
const ProgramStateReset SlotsClosed(ResetAnimSlots);

}  // namespace

AnimSlotState& CheckedAnimSlot(uint16_t slot) {
    // Callers pass 0 to 9; any other number would index past the table.
    if (slot >= AnimSlotCount) {
        RunError(RangeCheckError, "range check error: animation slot " + std::to_string(slot));
    }
    return AnimSlot[slot];
}

FileReader& OpenSlotReader(uint16_t slot) {
    AnimSlotState& state = CheckedAnimSlot(slot);
    if (!state.open) {
        RunError(FileNotOpenForInput,
                 "file not open for input: animation slot " + std::to_string(slot));
    }
    return state.reader;
}

void ResetAnimSlots() {
    for (AnimSlotState& state : AnimSlot) state = AnimSlotState{};
}
