// info, decode and encode: animation streams listed, shown through the system's own reader,
// and written from PNG frames.
#include <cstdio>

#include "commands.h"
#include "encode/anim_writer.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "media/anim.h"
#include "render/palette.h"
#include "stream_sections.h"
#include "tool_io.h"

namespace zr7 {
namespace {

// ReadPicture refuses a frame of any other size, and decode takes just these 320 * 200 = 64000
// bytes from the start of the 65536-byte buffer for a PNG.
constexpr int Width = 320;
constexpr int Height = 200;
constexpr uint16_t Slot = 1;

// A frame cut short by the end of the file is part of the trailing section, so it does not count
// here.
int WholeFrames(const std::vector<Section>& sections) {
    int frames = 0;
    for (const Section& s : sections) frames += s.kind == SectionKind::Frame;
    return frames;
}

}  // namespace

int RunInfo(const InfoOptions& options) {
    // With --frames N the walk stops after N frames and the remainder shows up as one trailing
    // section; the default -1 walks to the end of the file.
    std::vector<Section> sections =
        StreamSections(ReadWholeFile(options.file, MaxStreamBytes, StreamWhat),
                       options.paletteFirst, options.frames);
    size_t total = 0;
    int warnings = 0;
    for (const Section& s : sections) {
        std::printf("%s\n", DescribeSection(s).c_str());
        // A wrong pixel count is reported but does not stop the listing, and the exit code stays
        // 0.
        if (s.kind == SectionKind::Frame && s.pixels != FramePixels) {
            std::printf("          warning: the tokens write %lld pixels, not %d\n",
                        static_cast<long long>(s.pixels), FramePixels);
            ++warnings;
        }
        total += s.bytes;
    }
    std::printf("total: %d frames, %zu bytes", WholeFrames(sections), total);
    if (warnings > 0) std::printf(", %d warnings", warnings);
    std::printf("\n");
    return 0;
}

int RunDecode(const DecodeOptions& options) {
    int frames = options.frames;
    // No frame limit is passed, so whole counts the entire file even when --frames asks for fewer.
    // With 10 whole frames and --frames 12, the warning below speaks of the frames from 10 on.
    int whole = WholeFrames(StreamSections(ReadWholeFile(options.file, MaxStreamBytes, StreamWhat),
                                           options.paletteFirst));
    if (frames < 0) frames = whole;
    if (frames > whole) {
        // The reader goes on past the end as the demo's would, reading 1Ah: said, not refused.
        std::fprintf(stderr,
                     "zr7: warning: --frames %d: %s holds %d whole frames; the frames from %d on "
                     "are what the reader makes of the end of the file\n",
                     frames, options.file.c_str(), whole, whole);
    }
    // Refuses an overlong path before the output folder is opened or created.
    PString name = ReaderName(options.file);
    OutputFolder dir;
    OpenFolder(dir, options.outDir);

    // This resets the animation slots, so it has to come before OpenAnim. The buffer is cleared
    // here once and not between frames: pixels a frame leaves alone keep their value from the
    // frame before.
    Segment segment = StartSystem();
    const uint8_t* buffer = SegmentBytes(segment);
    // frames.raw is written as the frames come: a long --frames would not fit in memory.
    OutputFile raw;
    if (options.raw && !raw.OpenInFolder(dir, "frames.raw")) throw ToolError(raw.Error());
    OpenAnim(name, Slot);
    // The palette section lies ahead of the first frame and must be consumed first, or
    // ReadAnimFrame would start on palette bytes.
    if (options.paletteFirst) ReadAnimPalette(Slot);
    for (int f = 0; f < frames; ++f) {
        ReadAnimFrame(segment, Slot);
        if (options.raw) {
            // The whole buffer goes out, including the bytes past the 64000 visible ones, followed
            // by the palette as it stands after this frame.
            if (!raw.Write(buffer, 65536) || !raw.Write(TargetPalette, sizeof TargetPalette)) {
                throw ToolError(raw.Error());
            }
        } else {
            // Frame 7 becomes frame-0007.png; even a ten-digit index needs only 21 bytes with the
            // terminator.
            char file[32];
            std::snprintf(file, sizeof file, "frame-%04d.png", f);
            WritePicture(dir, file, buffer, Width, Height, TargetPalette);
        }
    }
    CloseAnim(Slot);
    if (options.raw && !raw.Commit()) throw ToolError(raw.Error());
    std::printf("%d frames\n", frames);
    return 0;
}

int RunEncode(const EncodeOptions& options) {
    std::vector<Picture> pictures;
    // Every input is read and checked before the output is written, so one wrong picture ends the
    // command without touching OUT.
    for (const std::string& path : options.frames)
        pictures.push_back(ReadPicture(path, Width, Height));
    std::vector<uint8_t> caller;
    if (!options.thenRaw.empty())
        caller = ReadWholeFile(options.thenRaw, MaxStreamBytes, StreamWhat);

    AnimWriter writer;
    if (options.paletteFirst && !pictures.empty()) writer.WritePalette(pictures[0].palette6);
    for (size_t i = 0; i < pictures.size(); ++i) {
        FrameChoice choice = writer.WriteFrame(pictures[i].pixels.data(), &pictures[i].palette6);
        std::printf("frame %zu: type %u, %zu bytes\n", i, choice.frameType, choice.bytes);
    }
    // Caller bytes must follow the last frame. Without --then-raw the vector is empty and this
    // adds zero bytes.
    writer.WriteBytes(caller.data(), caller.size());
    WriteWholeFile(options.out, writer.bytes());
    std::printf("%s: %zu frames, %zu bytes\n", options.out.c_str(), pictures.size(),
                writer.bytes().size());
    return 0;
}

}  // namespace zr7
