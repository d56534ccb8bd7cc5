#include "control/work_buffers.h"

#include "machine/memory.h"
#include "render/buffers.h"

FarPointer BufferBlocks[6];

namespace {
Segment* const BufferSegments[6] = {&BufA, &BufB, &BufC, &BufD, &BufE, &BufF};
}  // namespace

void TakeWorkBuffers() {
    // Allocation and clearing alternate, buffer by buffer: a heap that runs out on the sixth
    // block ends the run with the first five already cleared and nothing hooked yet.
    for (int i = 0; i < 6; ++i) {
        BufferBlocks[i] = HeapAllocate(BufferRequestSize);
        *BufferSegments[i] = BufferBlocks[i].segment;
        ClearBuffer(*BufferSegments[i]);
    }
}

void ReleaseWorkBuffers() {
    for (FarPointer& block : BufferBlocks) HeapRelease(block, BufferRequestSize);
}
