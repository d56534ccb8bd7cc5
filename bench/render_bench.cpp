// The per-frame rendering operations against plain memcpy/memset of the same 64 KB.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/dos.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "render/bigtext.h"
#include "render/buffers.h"
#include "render/noise.h"
#include "render/rotozoom.h"
#include "render/trig.h"

namespace {

// The whole-block operations and their memcpy and memset references count this many bytes, so
// their rates compare directly.
constexpr int64_t kBlockBytes = 65536;
// One 320x200 frame at a byte a pixel, the count for the operations rated by the frame.
constexpr int64_t kFramePixels = 64000;

// Fresh platform, two blocks of varied content.
struct Blocks {
    Segment a = 0;
    Segment b = 0;
    Blocks() {
        ResetMachine();
        a = HeapAllocate(65535).segment;
        b = HeapAllocate(65535).segment;
        uint8_t* pa = SegmentBytes(a);
        uint8_t* pb = SegmentBytes(b);
        for (int k = 0; k < kBlockBytes; ++k) {
            // The shifted term changes every 128 bytes, so the content does not simply repeat
            // every 256.
            pa[k] = static_cast<uint8_t>((k * 31) ^ (k >> 7));
            // Every fifth byte is zero, as are the few where k * 13 wraps to 0, so block b mixes
            // empty and filled pixels: k = 5 gives 0, k = 6 gives 78.
            pb[k] = static_cast<uint8_t>(k % 5 == 0 ? 0 : k * 13);
        }
    }
};

// The references run on page-aligned blocks, where the C library is at its fastest.
struct AlignedBlock {
    // aligned_alloc wants a size that is a multiple of the alignment: 65536 is 16 pages of 4096.
    uint8_t* bytes = static_cast<uint8_t*>(std::aligned_alloc(4096, kBlockBytes));
    // Writing the block here touches its pages before the timed loop, so their first-use cost is
    // not measured.
    AlignedBlock() { std::memset(bytes, 1, kBlockBytes); }
    ~AlignedBlock() { std::free(bytes); }
    // The block owns its memory; a copy would free the same pointer twice.
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
};

void BM_Memcpy64K(benchmark::State& state) {
    AlignedBlock src, dst;
    for (auto _ : state) {
        std::memcpy(dst.bytes, src.bytes, kBlockBytes);
        benchmark::DoNotOptimize(dst.bytes);
        // Makes the compiler take the written memory as observed, so it cannot drop the copy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_Memcpy64K);

void BM_Memset64K(benchmark::State& state) {
    AlignedBlock dst;
    for (auto _ : state) {
        std::memset(dst.bytes, 0, kBlockBytes);
        benchmark::DoNotOptimize(dst.bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_Memset64K);

void BM_CopyBuffer(benchmark::State& state) {
    Blocks blocks;
    for (auto _ : state) {
        CopyBuffer(blocks.a, blocks.b);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_CopyBuffer);

void BM_ClearBuffer(benchmark::State& state) {
    Blocks blocks;
    for (auto _ : state) {
        ClearBuffer(blocks.b);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlockBytes);
}
BENCHMARK(BM_ClearBuffer);

void BM_AverageInto(benchmark::State& state) {
    Blocks blocks;
    for (auto _ : state) {
        // The blocks are not refilled between iterations, so later ones start from what earlier
        // ones left; BM_BlurBuffer and BM_OverlayNonZero run the same way.
        AverageInto(blocks.a, blocks.b);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFramePixels);
    state.SetItemsProcessed(state.iterations() * kFramePixels);
}
BENCHMARK(BM_AverageInto);

void BM_BlurBuffer(benchmark::State& state) {
    Blocks blocks;
    for (auto _ : state) {
        BlurBuffer(blocks.a);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFramePixels);
    state.SetItemsProcessed(state.iterations() * kFramePixels);
}
BENCHMARK(BM_BlurBuffer);

void BM_OverlayNonZero(benchmark::State& state) {
    Blocks blocks;
    for (auto _ : state) {
        OverlayNonZero(blocks.b, blocks.a);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kFramePixels);
    state.SetItemsProcessed(state.iterations() * kFramePixels);
}
BENCHMARK(BM_OverlayNonZero);

// The title scene's noise on a frame with empty areas, single empty pixels and none, about as
// many empty pixels as the title stream's frames have (26400 of 64000).
void BM_AddNoise(benchmark::State& state) {
    Blocks blocks;
    uint8_t* frame = SegmentBytes(blocks.b);
    std::vector<uint8_t> pattern(frame, frame + kFramePixels);
    for (int64_t k = 0; k < kFramePixels; ++k) {
        // Bands of 1200 pixels: 0 to 1199 are emptied whole, while 1200 to 3599 lose only each
        // seventh pixel, on top of the zeros that Blocks put there; 3600 starts the next empty
        // band.
        if ((k / 1200) % 3 == 0 || k % 7 == 0) pattern[k] = 0;
    }
    for (auto _ : state) {
        // Puts the empty pixels back, so each iteration adds noise to the same frame. This copy is
        // inside the measured time.
        std::memcpy(frame, pattern.data(), pattern.size());
        AddNoise(blocks.b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFramePixels);
}
BENCHMARK(BM_AddNoise);

// The rotozoom scene's zoom, turning a little each frame.
void BM_Rotozoom(benchmark::State& state) {
    Blocks blocks;
    // Done once after Blocks has reset the machine, and outside the timed loop.
    BuildTrigTables();
    uint8_t angle = 0;
    for (auto _ : state) {
        Rotozoom(0, 12288, 320, angle, blocks.a, blocks.b);
        // The byte wraps from 254 to 0, so the loop goes through the 128 even angles again and
        // again and the rate averages over them.
        angle = static_cast<uint8_t>(angle + 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFramePixels);
}
BENCHMARK(BM_Rotozoom);

// The three texts of the title scene's last stage, drawn every frame.
void BM_DrawBigText(benchmark::State& state) {
    Blocks blocks;
    GetRomFont();
    // The strings are converted before the loop, so only the drawing is timed.
    const PString vur = PStr("VUR");
    const PString presents = PStr("presents");
    const PString title = PStr("VUR Kelvas 5");
    for (auto _ : state) {
        DrawBigText(10, 60, vur, blocks.a, 191, 0);
        DrawBigText(10, 100, presents, blocks.a, 191, 0);
        DrawBigText(10, 140, title, blocks.a, 191, 0);
        benchmark::ClobberMemory();
    }
    // Items are characters, spaces included: 3, 8 and 12 for the three texts, 23 an iteration.
    state.SetItemsProcessed(state.iterations() * (3 + 8 + 12));
}
BENCHMARK(BM_DrawBigText);

}  // namespace
