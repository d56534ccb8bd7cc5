// Decoding speed of the media readers, in pixels per second, on pictures made by the writers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "encode/anim_writer.h"
#include "encode/pcx_writer.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "media/anim.h"
#include "media/pcx.h"

namespace {

// A smooth gradient with some detail: rings and a sprinkle of single pixels.
std::vector<uint8_t> TypicalPicture(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int dx = x - width / 2, dy = y - height / 2;
            // Bands of squared distance from the centre, each 97 wide, with one in sixteen lit: 0
            // to 96 gives a disc of radius under 10, and 1552 to 1648 a thin ring near radius 40.
            int ring = (dx * dx + dy * dy) / 97 % 16 == 0 ? 64 : 0;
            // Neither factor is a multiple of the prime 211, so a dot comes once in every 211
            // pixels along a row or down a column, at a place that shifts from row to row.
            int dot = (x * 7919 + y * 104729) % 211 == 0 ? 128 : 0;
            pixels[static_cast<size_t>(y) * width + x] =
                static_cast<uint8_t>((x / 5 + y / 4 + ring + dot) & 0xFF);
        }
    }
    return pixels;
}

// The name is fixed and the file stays in the temporary directory, so a later run overwrites it.
std::string WriteBenchFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// The frame in the given coding with its best escape or threshold byte.
std::vector<uint8_t> FrameIn(zr7::Coding coding, const std::vector<uint8_t>& pixels) {
    size_t best = 0;
    uint8_t bestByte = 0;
    bool bestColumn = false;
    for (bool column : {false, true}) {
        for (int byte = 0; byte < 256; ++byte) {
            size_t size = zr7::CodedFrameBytes(pixels.data(), coding, column, uint8_t(byte));
            // A size of 0 never wins. The strict comparison keeps the first of equal sizes, so
            // column false and the lower byte are preferred.
            if (size != 0 && (best == 0 || size < best)) {
                best = size;
                bestByte = static_cast<uint8_t>(byte);
                bestColumn = column;
            }
        }
    }
    // If no trial gave a size, this encodes with column false and byte 0.
    return zr7::EncodeFrame(pixels.data(), coding, bestColumn, bestByte);
}

void BM_ReadAnimFrame(benchmark::State& state, zr7::Coding coding, const char* file) {
    ResetMachine();
    ResetAnimSlots();
    Segment segment = HeapAllocate(65535).segment;
    std::vector<uint8_t> frame = FrameIn(coding, TypicalPicture(320, 200));
    PString name = PStr(WriteBenchFile(file, frame));
    for (auto _ : state) {
        // The file holds a single frame, so each iteration opens it anew to read from its start;
        // the opening and closing are part of the measured time.
        OpenAnim(name, 1);
        ReadAnimFrame(segment, 1);
        CloseAnim(1);
        benchmark::DoNotOptimize(SegmentBytes(segment)[12345]);
    }
    // Counts the 320 * 200 decoded pixels and not the stream's length, so the codings compare on
    // equal output; stream_bytes tells how well each one packed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
    state.counters["stream_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK_CAPTURE(BM_ReadAnimFrame, escape, zr7::Coding::Escape, "k5bench-escape.zr7");
BENCHMARK_CAPTURE(BM_ReadAnimFrame, threshold, zr7::Coding::Threshold, "k5bench-threshold.zr7");
BENCHMARK_CAPTURE(BM_ReadAnimFrame, raw, zr7::Coding::Raw, "k5bench-raw.zr7");

void BM_LoadPcx(benchmark::State& state) {
    ResetMachine();
    Segment segment = HeapAllocate(65535).segment;
    std::vector<uint8_t> palette(768, 0x20);
    std::vector<uint8_t> pcx =
        zr7::WritePcx(TypicalPicture(256, 256).data(), 256, 256, palette.data());
    PString name = PStr(WriteBenchFile("k5bench-picture.pcx", pcx));
    for (auto _ : state) {
        LoadPcx(name, segment, 256, 256);
        benchmark::DoNotOptimize(SegmentBytes(segment)[12345]);
    }
    // One byte for each of the 256 * 256 pixels, whatever the file's size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
    state.counters["file_bytes"] = static_cast<double>(pcx.size());
}
BENCHMARK(BM_LoadPcx);

}  // namespace
