// Conventional memory as the demo sees it: each heap block is a whole 64 KB segment at offset 0,
// handed out upwards from 1000h, so every allocation has a segment of its own. Segments are
// looked up by their top four bits, which keeps SegmentBytes to one table read.
#include "machine/memory.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "machine/rom_font.h"
#include "machine/runtime.h"
#include "machine/trace.h"

namespace {

constexpr int BlockBytes = 65536;
// 1000h to 9000h: the conventional memory below the video memory at A000h.
constexpr int HeapSlots = 9;
constexpr uint16_t FontOffset = 0x3A00;

// Page-aligned, so that whole-buffer copies between blocks run at the C library's best speed
// whatever the heap's other allocations did to the alignment.
struct alignas(4096) Block {
    uint8_t bytes[BlockBytes];
};

std::unique_ptr<Block> ScreenMemory = std::make_unique<Block>();
std::unique_ptr<Block> VideoBiosRom;
std::unique_ptr<Block> HeapBlocks[HeapSlots];
// Indexed by segment >> 12; a segment with any of its low twelve bits set is never a block.
uint8_t* SegmentTable[16] = {};
int BlockLimit = HeapSlots;

void BuildVideoBiosRom() {
    VideoBiosRom = std::make_unique<Block>();
    std::memset(VideoBiosRom->bytes, 0, BlockBytes);
    // An option ROM signature and its size in 512-byte units (32 KB), as a VGA BIOS carries.
    VideoBiosRom->bytes[0] = 0x55;
    VideoBiosRom->bytes[1] = 0xAA;
    VideoBiosRom->bytes[2] = 0x40;
    std::memcpy(VideoBiosRom->bytes + FontOffset, RomFont8x8, sizeof(RomFont8x8));
}

}  // namespace

uint8_t* SegmentBytes(Segment segment) {
    uint8_t* bytes = SegmentTable[segment >> 12];
    if ((segment & 0x0FFF) != 0 || bytes == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "invalid pointer: no memory at segment %04X", segment);
        RunError(204, text);
    }
    return bytes;
}

FarPointer HeapAllocate(uint16_t size) {
    (void)size;  // any request up to 65535 bytes rounds up into one whole block
    int in_use = HeapBlocksInUse();
    for (int slot = 0; slot < HeapSlots && in_use < BlockLimit; ++slot) {
        if (HeapBlocks[slot]) continue;
        HeapBlocks[slot] = std::make_unique<Block>();
        Segment segment = static_cast<Segment>((slot + 1) << 12);
        SegmentTable[segment >> 12] = HeapBlocks[slot]->bytes;
        NotifyPlatformObserver("HeapAllocate", segment);
        return FarPointer{segment, 0};
    }
    RunError(203,
             "heap overflow: no memory left for a block of " + std::to_string(size) + " bytes");
}

void HeapRelease(FarPointer block, uint16_t size) {
    (void)size;
    int slot = (block.segment >> 12) - 1;
    if (block.offset != 0 || (block.segment & 0x0FFF) != 0 || slot < 0 || slot >= HeapSlots ||
        !HeapBlocks[slot]) {
        RunError(204, "invalid pointer: release of a block that was not allocated");
    }
    NotifyPlatformObserver("HeapRelease", block.segment);
    SegmentTable[block.segment >> 12] = nullptr;
    HeapBlocks[slot].reset();
}

void SetHeapBlockLimit(int blocks) {
    BlockLimit = blocks < 0 ? 0 : (blocks > HeapSlots ? HeapSlots : blocks);
}

int HeapBlocksInUse() {
    int count = 0;
    for (const auto& block : HeapBlocks) count += block ? 1 : 0;
    return count;
}

FarPointer VideoBiosFont8x8() {
    return FarPointer{VideoBiosSegment, FontOffset};
}

void ResetMemory() {
    for (auto& block : HeapBlocks) block.reset();
    for (auto& entry : SegmentTable) entry = nullptr;
    BlockLimit = HeapSlots;
    std::memset(ScreenMemory->bytes, 0, BlockBytes);
    BuildVideoBiosRom();
    SegmentTable[ScreenSegment >> 12] = ScreenMemory->bytes;
    SegmentTable[VideoBiosSegment >> 12] = VideoBiosRom->bytes;
}

namespace {
// The machine is ready before the first call, as the runtime's heap is on DOS.
const bool MemoryReady = (ResetMemory(), true);
}  // namespace
