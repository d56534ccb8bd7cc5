// Previews of the data set: every picture as raw indices and as the scenes show it, the title
// scenes run through the system's own blur, average, noise and big text, the rotozoom composed
// by the system's rotozoomer, and the music rendered to a WAV file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "dataset.h"
#include "hosts/shared/native/png.h"
#include "hosts/capture/wav_header.h"
#include "machine/little_endian.h"
#include "machine/memory.h"
#include "machine/output_file.h"
#include "machine/random.h"
#include "machine/video.h"
#include "music/offline_render.h"
#include "render/bigtext.h"
#include "render/buffers.h"
#include "render/rotozoom.h"
#include "render/trig.h"

namespace k5data {
namespace {

// Renders the generated pictures and music into viewable files, through one chain started by
// WritePreviews. The picture stages share three work segments, and each stage overwrites or clears
// what the one before it left there. Finished screens are copied into a paletted image and saved
// through one object that remembers the first failure. The music is rendered last, and only if the
// pictures were written.
struct Text {
    int16_t x, y;
    // Bytes of code page 437: \x94 is ö and \x84 is ä. A hex escape swallows any hex digits after
    // it, so a following letter a to f would need a split literal.
    const char* cp437;
};

// Copies w * h indices and 768 palette bytes, so both sources must hold at least that much.
PalettedImage Image(int w, int h, const uint8_t* pixels, const uint8_t* palette6) {
    PalettedImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(pixels, pixels + w * h);
    img.palette.resize(768);
    // The mask keeps the lookup within the 64 levels of a 6-bit DAC.
    for (int i = 0; i < 768; ++i) img.palette[i] = DacLevelTo8Bit[palette6[i] & 63];
    return img;
}

// Four neighbouring indices share a grey, as 6-bit levels end at 63: indices 100 to 103 all give
// 25.
Palette GreyIndices() {
    Palette p{};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) p[3 * i + c] = static_cast<uint8_t>(i / 4);
    return p;
}

// The colour registers of the title scenes: 1, 2 or 5.
Palette TitleRegisters(int scene) {
    Palette p{};
    for (int i = 0; i < 768; ++i) p[i] = VgaDefaultPalette[i];
    // Entries 0..63 are a red ramp in scene 1 and a grey one otherwise. Entries 64..127 are a
    // green ramp and 128..191 a grey one, but both are black in scene 5.
    for (int i = 0; i < 64; ++i) {
        p[3 * i] = static_cast<uint8_t>(i);
        p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(scene == 1 ? 0 : i);
        for (int c = 0; c < 3; ++c) {
            p[3 * (64 + i) + c] = static_cast<uint8_t>(scene == 5 || c != 1 ? 0 : i);
            p[3 * (128 + i) + c] = static_cast<uint8_t>(scene == 5 ? 0 : i);
        }
    }
    if (scene == 5) std::fill(p.begin() + 3 * 192, p.end(), 0);
    return p;
}

// After a failure Png writes nothing more and keeps the error, so the stages can ignore its result
// and the caller checks ok() once at the end.
class Previews {
public:
    explicit Previews(const OutputFolder& folder) : folder_(folder) {}
    bool Png(const std::string& name, const PalettedImage& img) {
        if (!ok_) return false;
        ok_ = WritePalettedPng(folder_, name, img, &error_);
        return ok_;
    }
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    void Fail(const std::string& e) {
        ok_ = false;
        error_ = e;
    }

private:
    // Held by reference: the folder must outlive this object.
    const OutputFolder& folder_;
    bool ok_ = true;
    std::string error_;
};

// Runs the passes of a title scene: decode, noise (scene 1), texts, blur, average.
void TitlePasses(Segment a, Segment b, int firstFrame, int passes, bool noise,
                 const std::vector<Text>& texts, uint8_t colour) {
    uint8_t* bufA = SegmentBytes(a);
    for (int pass = 0; pass < passes; ++pass) {
        const Pixels frame = TitleFrame((firstFrame + pass) % TitleFrames);
        // Each pass refills a, so only b carries an image over from one pass to the next.
        std::memcpy(bufA, frame.data(), frame.size());
        // Noise replaces only index 0 and starts at 64, the foot of the green ramp; the texts come
        // afterwards, so it never eats into them.
        if (noise)
            for (int k = 0; k < 64000; ++k)
                if (bufA[k] == 0) bufA[k] = static_cast<uint8_t>(64 + Random(24));
        for (const Text& t : texts) DrawBigText(t.x, t.y, PStr(t.cp437), a, colour, 0);
        BlurBuffer(a);
        AverageInto(a, b);
    }
}

void TitlePreviews(Previews& out, Segment a, Segment b) {
    const Palette grey = GreyIndices();
    const Palette scene1 = TitleRegisters(1);
    for (int f = 0; f < TitleFrames; ++f) {
        const Pixels frame = TitleFrame(f);
        char name[32];
        std::snprintf(name, sizeof name, "epilli-frame-%02d.png", f);
        out.Png(name, Image(ScreenWidth, ScreenHeight, frame.data(), scene1.data()));
        if (f == 0) out.Png("epilli-index-00.png", Image(320, 200, frame.data(), grey.data()));
    }
    ClearBuffer(a);
    ClearBuffer(b);
    ResetRandom();
    TitlePasses(a, b, 0, 47, true,
                {{10, 60, "VUR"}, {10, 100, "presents"}, {10, 140, "VUR Kelvas 5"}}, 191);
    out.Png("scene1.png", Image(320, 200, SegmentBytes(b), scene1.data()));
    // The buffers are not cleared here, so scene 2 starts from the picture scene 1 left in b.
    // Colour 63 is the top of its grey ramp, as 191 is of the upper one in scene 1.
    TitlePasses(a, b, 7, 30, false,
                {{30, 140, "Rontsen"}, {50, 160, "hirmuty\x94t"}, {10, 180, "(ja hirmuy\x94t)"}},
                63);
    out.Png("scene2.png", Image(320, 200, SegmentBytes(b), TitleRegisters(2).data()));
    ClearBuffer(a);
    ClearBuffer(b);
    TitlePasses(a, b, 0, 30, false,
                {{10, 100, "Kelvas"},
                 {10, 120, "- E pillerien"},
                 {10, 140, "markkinoinnin"},
                 {10, 160, "t\x84rkein"},
                 {10, 180, "kohderyhm\x84."}},
                63);
    out.Png("scene5.png", Image(320, 200, SegmentBytes(b), TitleRegisters(5).data()));
}

// The rotozoom scene after `frames` frames: reveal, rotozoom, overlay on the backdrop.
void RotozoomPreviews(Previews& out, Segment a, Segment b, Segment c) {
    const Palette dusk = DuskPalette();
    const Pixels backdrop = Backdrop(), texture = Texture(), reveal = RevealOrder();
    out.Png("sulvake.png", Image(320, 200, backdrop.data(), dusk.data()));
    out.Png("tarpo.png", Image(256, 256, texture.data(), dusk.data()));
    out.Png("mirvel.png", Image(256, 256, reveal.data(), GreyIndices().data()));
    BuildTrigTables();
    ClearBuffer(b);
    uint8_t* revealed = SegmentBytes(b);
    for (int frame = 0; frame <= 200; ++frame) {
        // Ranks run from 0 to 127 with 512 texels each: after frame 60, 61 * 512 = 31232 texels
        // are in place, and after frame 127 all are.
        if (frame < 128)
            for (int k = 0; k < 65536; ++k)
                if (reveal[k] == frame) revealed[k] = texture[k];
        if (frame == 60 || frame == 200) {
            // Both values wrap at 256: frame 200 gives phase 200 and angle 400 - 256 = 144.
            const uint8_t phase = static_cast<uint8_t>(frame),
                          angle = static_cast<uint8_t>(2 * frame);
            Rotozoom(static_cast<uint16_t>(SinTable[phase] * 380),
                     static_cast<uint16_t>(CosTable[phase] * 560), 320, angle, b, a);
            // The backdrop is laid down afresh, so the second picture does not show the first
            // one's overlay.
            std::memcpy(SegmentBytes(c), backdrop.data(), backdrop.size());
            OverlayNonZero(a, c);
            out.Png(frame == 60 ? "rotozoom-reveal.png" : "rotozoom.png",
                    Image(320, 200, SegmentBytes(c), dusk.data()));
        }
    }
}

// The palette-wave picture with its title, in its own colours and at the wave's tightest phase.
void WavePreviews(Previews& out, Segment a) {
    const Palette base = WavePalette();
    const Pixels picture = WavePicture();
    out.Png("kroop.png", Image(320, 200, picture.data(), base.data()));
    std::memcpy(SegmentBytes(a), picture.data(), picture.size());
    const PString title = PStr("VUR KELVAS 5");
    // The two copies in colour 255 go down first and the two in colour 0, each one pixel further
    // in, over them; the other order would cover the dark letters.
    DrawBigText(11, 9, title, a, 255, 10);
    DrawBigText(14, 12, title, a, 255, 10);
    DrawBigText(12, 10, title, a, 0, 10);
    DrawBigText(13, 11, title, a, 0, 10);
    for (int phase : {0, 192}) {
        // The divisor is 812 at phase 0 and 412, its smallest, at phase 192, where the sine is -1.
        const double d = 400.0 * std::sin(phase * std::numbers::pi / 128) + 556 + 256;
        Palette shown = base;
        for (int i = 1; i < 256; ++i) {
            // Since i stays below d, the sine is never negative and w stays in 0..255. With d =
            // 412, entry 206 takes colour 255 and entry 255 falls back to 237. Reading from base
            // keeps remapped colours from being remapped again.
            const long w = std::lround(255.0 * std::sin(i * std::numbers::pi / d));
            for (int ch = 0; ch < 3; ++ch) shown[3 * i + ch] = base[3 * w + ch];
        }
        out.Png(phase == 0 ? "kroop-title.png" : "kroop-wave-192.png",
                Image(320, 200, SegmentBytes(a), shown.data()));
    }
}

// The whole file is made in memory and written at once: a failed write leaves no WAV.
bool WriteWav(const OutputFolder& folder, const std::string& name,
              const std::vector<int16_t>& stereo, std::string* error) {
    std::vector<uint8_t> wav(WavHeaderBytes + stereo.size() * 2);
    // The vector counts left and right samples separately, so half its size is the number of
    // stereo frames.
    PutWavHeader(wav.data(), stereo.size() / 2);
    for (size_t i = 0; i < stereo.size(); ++i) {
        // The cast keeps the two's complement bits: -1 is stored as FF FF.
        PutLittleEndian(wav.data() + WavHeaderBytes + 2 * i, static_cast<uint16_t>(stereo[i]), 2);
    }
    return WriteFileInFolder(folder, name, wav.data(), wav.size(), error);
}

}  // namespace

bool WritePreviews(const std::string& dir, std::string* error) {
    OutputFolder folder;
    if (!folder.Open(dir)) {
        if (error) *error = folder.Error();
        return false;
    }
    Previews out(folder);
    Segment seg[3];
    for (Segment& s : seg) s = HeapAllocate(65535).segment;
    GetRomFont();
    TitlePreviews(out, seg[0], seg[1]);
    RotozoomPreviews(out, seg[0], seg[1], seg[2]);
    WavePreviews(out, seg[0]);
    // No stage returns early, so the segments are released even when a picture could not be
    // written.
    for (Segment s : seg) HeapRelease({s, 0}, 65535);
    if (out.ok()) {
        RenderedModule song;
        // Song failures go into a local string first, because the caller's error pointer may be
        // null.
        std::string why;
        if (!RenderModule(SongBytes(), SongEndPosition, 200.0, song, &why))
            out.Fail("cannot render gaggu.zr7: " + why);
        else if (!WriteWav(folder, "gaggu.wav", song.stereo, &why))
            out.Fail(why);
    }
    if (!out.ok() && error) *error = out.error();
    return out.ok();
}

}  // namespace k5data
