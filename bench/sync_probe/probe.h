// k5syncprobe: measures how far the picture on the screen is from the sound at the sink.
#pragma once
#include <cstdint>
#include <string>

int64_t NowNs();

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
// The picture is compared as a grid of mean brightnesses, each cell 10x10 of the 320x200
// picture, so that an event's own change (a text's rows) can be told from the rest.
inline constexpr int GridCols = 32;
inline constexpr int GridRows = 20;
inline constexpr int GridCells = GridCols * GridRows;
// Records `source` (a monitor) and polls the framebuffer file until SIGTERM, into `dir`.
int Capture(const std::string& source, const std::string& fb_path, const Rect& rect,
            const std::string& dir);
// Compares a capture with a --record run of the same program; prints the offsets.
int Analyse(const std::string& record_dir, const std::string& record_log,
            const std::string& capture_dir, const std::string& label);
// The virtual clock's own offset: from a --record run's diagnostic log, each new row's first
// frame against the row's start.
int AnalyseVirtual(const std::string& diag_path, double refresh_hz);
