// The animation streams' opening, closing and the byte and palette reads, through the slots of
// anim_slots.h.
#include "media/anim.h"

#include <string>

#include "machine/runtime.h"
#include "media/anim_slots.h"
#include "render/palette.h"

namespace {
// The runtime's error number for closing a file variable that is not open.
constexpr int FileNotOpen = 103;
}  // namespace

void OpenAnim(const PString& name, uint16_t slot) {
    AnimSlotState& state = CheckedAnimSlot(slot);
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
    AnimSlotState& state = CheckedAnimSlot(slot);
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
