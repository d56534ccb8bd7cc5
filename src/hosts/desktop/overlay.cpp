/*
 * Builds the help panel in steps that pass plain values along: a status snapshot becomes lines of
 * text, the lines and the picture's rectangle give a placement, and the drawing step paints panel,
 * border and glyphs into the caller's pixels. The same lines should go to placement and drawing,
 * since the panel is sized from them. The one piece of state kept here is the music's length,
 * noted on the program's thread and read when a snapshot is taken. Writes to the pixels are
 * clipped to the panel, so text that does not fit is cut at its edge.
 */
#include "hosts/desktop/overlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "hosts/desktop/volume.h"
#include "machine/rom_font.h"
#include "machine/transport.h"
#include "music/kit.h"

namespace {

// Atomic because the noting and the reading may be on different threads. Relaxed order is enough,
// as no other data is published with it.
std::atomic<uint32_t> DemoLengthMs{0};

// The panel in font dots: each character cell 8 wide and 10 tall (two dots between lines), a
// margin of one cell's width around the text, and the key names in a column of their own.
constexpr int CellW = 8;
constexpr int CellH = 10;
constexpr int Margin = 8;
// In characters: the longest key name, "Left Right", takes 10 and leaves two blanks before the
// text.
constexpr int KeyColumn = 12;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb KeyColour{255, 214, 110};
constexpr Rgb TextColour{222, 222, 222};
constexpr Rgb StatusColour{140, 214, 255};
constexpr Rgb BorderColour{110, 110, 130};
// Over the picture the panel keeps a quarter of its light; as a texture, the same in alpha.
constexpr uint8_t PanelAlpha = 0xC0;

uint32_t Pixel(const WindowPixelFormat& f, Rgb c) {
    return f.opaque | uint32_t{c.r} << f.red_shift | uint32_t{c.g} << f.green_shift |
           uint32_t{c.b} << f.blue_shift;
}

// Minutes do not roll over into hours: 75 gives "1:15" and 3725 gives "62:05".
std::string Clock(int seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// The clip of a rectangle to the panel.
struct Span {
    // Half open: x1 and y1 are the first column and row outside.
    int x0, y0, x1, y1;
};
// A rectangle wholly outside the panel comes back with its edges crossed, which Fill takes as
// empty.
Span Clip(const PictureRect& panel, int x, int y, int w, int h) {
    return Span{std::max(x, panel.x), std::max(y, panel.y), std::min(x + w, panel.x + panel.w),
                std::min(y + h, panel.y + panel.h)};
}

void Fill(uint32_t* pixels, int pitch, const Span& s, uint32_t colour) {
    // Crossed columns must stop here, as std::fill needs an ordered range; crossed rows simply end
    // the loop below.
    if (s.x0 >= s.x1) return;
    for (int y = s.y0; y < s.y1; ++y) {
        std::fill(pixels + static_cast<ptrdiff_t>(y) * pitch + s.x0,
                  pixels + static_cast<ptrdiff_t>(y) * pitch + s.x1, colour);
    }
}

// The glyphs of `text` from dot (x, y) of the panel on, each dot `scale` pixels square.
void DrawText(uint32_t* pixels, int pitch, const OverlayPlacement& p, int x, int y,
              const std::string& text, uint32_t colour) {
    const int k = p.scale;
    for (size_t i = 0; i < text.size(); ++i) {
        // Eight bytes a glyph, one per row. The cast keeps codes above 127 from becoming negative
        // offsets where char is signed.
        const uint8_t* glyph = RomFont8x8 + 8 * static_cast<uint8_t>(text[i]);
        int left = p.panel.x + (x + CellW * static_cast<int>(i)) * k;
        for (int row = 0; row < 8; ++row) {
            for (int bit = 0; bit < 8; ++bit) {
                // The top bit is the leftmost dot; clear bits leave the panel showing through.
                if ((glyph[row] & (0x80 >> bit)) == 0) continue;
                Fill(pixels, pitch, Clip(p.panel, left + bit * k, p.panel.y + (y + row) * k, k, k),
                     colour);
            }
        }
    }
}

int TextColumns(const std::vector<OverlayLine>& lines) {
    int columns = 0;
    for (const OverlayLine& line : lines) {
        int width =
            static_cast<int>(line.keys.empty() ? line.text.size() : KeyColumn + line.text.size());
        columns = std::max(columns, width);
    }
    return columns;
}

}  // namespace

void NoteDemoLength() {
    DemoLengthMs.store(KitPlayingLengthMs(), std::memory_order_relaxed);
}

OverlayStatus CurrentOverlayStatus() {
    OverlayStatus s;
    // A time below zero shows as 0:00.
    s.seconds = static_cast<int>(std::floor(std::max(0.0, DemoSeconds())));
    s.total_seconds = static_cast<int>(DemoLengthMs.load(std::memory_order_relaxed) / 1000);
    s.scene = CurrentScene();
    s.paused = Paused();
    s.seeking = Seeking();
    s.looping = Looping();
    s.volume_db = HostVolumeDb();
    s.muted = HostMuted();
    return s;
}

// The status must stay the last line, because DrawOverlay picks its colour by position. An example
// of it is "1:05 / 3:20  scene 2  paused  loop off  0 dB".
std::vector<OverlayLine> OverlayLines(const OverlayStatus& s) {
    std::string status = Clock(s.seconds);
    if (s.total_seconds > 0) status += " / " + Clock(s.total_seconds);
    status += s.scene > 0 ? "  scene " + std::to_string(s.scene) : "  no scene yet";
    // Seeking is tested first, so a seek made while paused reads "seeking".
    status += s.seeking ? "  seeking" : s.paused ? "  paused" : "  playing";
    status += s.looping ? "  loop on" : "  loop off";
    status += s.muted ? "  muted" : "  " + std::to_string(s.volume_db) + " dB";
    return {
        {"", "kelvas5"},
        {"", ""},
        {"Space", "pause, resume"},
        {"Left Right", "seek 5 s back, on"},
        {"PgUp PgDn", "scene before, next"},
        {"1 to 5", "scene 1 to 5"},
        {"Home", "restart"},
        {"M", "mute"},
        {"+ -", "volume 3 dB up, down"},
        {"L", "loop"},
        {"F1 H", "this help"},
        {"F12", "screenshot"},
        {"Alt+Enter", "fullscreen"},
        {"Escape", "quit"},
        {"", ""},
        {"", status},
    };
}

OverlayPlacement PlaceOverlay(const PictureRect& picture, const std::vector<OverlayLine>& lines) {
    // The status line may grow (a longer time, "muted"): the panel is sized for its longest.
    int columns = std::max(TextColumns(lines), 46);
    int dots_w = columns * CellW + 2 * Margin;
    // The last line needs no gap below it, so two dots come off: 16 lines give 160 - 2 + 16 = 174.
    int dots_h = static_cast<int>(lines.size()) * CellH - (CellH - 8) + 2 * Margin;
    OverlayPlacement p;
    // For 46 columns and 16 lines the panel is 384 by 174 dots. A 1280x960 picture allows 1152 /
    // 384 = 3 across and 864 / 174 = 4 down, so the scale is 3. It never falls below 1; on a
    // picture too small for that, the panel is cut to the picture's size below.
    p.scale = std::max(1, std::min(picture.w * 9 / 10 / dots_w, picture.h * 9 / 10 / dots_h));
    int w = std::min(dots_w * p.scale, picture.w);
    int h = std::min(dots_h * p.scale, picture.h);
    p.panel = PictureRect{picture.x + (picture.w - w) / 2, picture.y + (picture.h - h) / 2, w, h};
    return p;
}

void DrawOverlay(const OverlayPlacement& p, const std::vector<OverlayLine>& lines,
                 const WindowPixelFormat& format, bool over_picture, uint32_t* pixels,
                 int pitch_pixels) {
    const PictureRect& panel = p.panel;
    if (panel.w <= 0 || panel.h <= 0) return;
    if (over_picture) {
        // A quarter of each channel's light (the alpha byte, where there is one, stays set).
        for (int y = panel.y; y < panel.y + panel.h; ++y) {
            uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch_pixels;
            for (int x = panel.x; x < panel.x + panel.w; ++x) {
                // Shifting the whole word drops each byte's low two bits into its neighbour, and
                // the mask clears them: 200 becomes 50. It works on what is already there, so a
                // second draw over the same pixels would darken them again.
                row[x] = ((row[x] >> 2) & 0x3F3F3F3Fu) | format.opaque;
            }
        }
    } else {
        // With the alpha in the top byte, 0xFF000000 / 0xFF is 0x01000000, and times PanelAlpha it
        // gives 0xC0000000: black at three quarters opacity, wherever the format keeps its alpha.
        uint32_t alpha_unit = format.opaque / 0xFF;
        Fill(pixels, pitch_pixels, Clip(panel, panel.x, panel.y, panel.w, panel.h),
             alpha_unit * PanelAlpha);
    }
    // A border one dot wide.
    const int k = p.scale;
    uint32_t border = Pixel(format, BorderColour);
    Fill(pixels, pitch_pixels, Clip(panel, panel.x, panel.y, panel.w, k), border);
    Fill(pixels, pitch_pixels, Clip(panel, panel.x, panel.y + panel.h - k, panel.w, k), border);
    Fill(pixels, pitch_pixels, Clip(panel, panel.x, panel.y, k, panel.h), border);
    Fill(pixels, pitch_pixels, Clip(panel, panel.x + panel.w - k, panel.y, k, panel.h), border);
    for (size_t i = 0; i < lines.size(); ++i) {
        const OverlayLine& line = lines[i];
        int y = Margin + static_cast<int>(i) * CellH;
        bool last = i + 1 == lines.size();
        if (line.keys.empty()) {
            // Last is tested before first, so a lone line without keys takes the status colour.
            DrawText(pixels, pitch_pixels, p, Margin, y, line.text,
                     Pixel(format, last     ? StatusColour
                                   : i == 0 ? KeyColour
                                            : TextColour));
        } else {
            DrawText(pixels, pitch_pixels, p, Margin, y, line.keys, Pixel(format, KeyColour));
            DrawText(pixels, pitch_pixels, p, Margin + KeyColumn * CellW, y, line.text,
                     Pixel(format, TextColour));
        }
    }
}
