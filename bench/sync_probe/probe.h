// k5syncprobe: measures how far the picture on the screen is from the sound at the sink.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

int64_t NowNs();

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The musical events of a --record run's log that follow a new answer of the music query: the
// refresh whose frame first shows each and where its row began.
struct TimelineEvent {
    double shown_ms = 0;
    double row_ms = 0;
    int64_t frame = 0;  // the recording's frame that first shows it
    std::string text;   // the log line's text
};
std::vector<TimelineEvent> ReadEvents(const std::string& diag_path, double refresh_hz);

// What an event alone changes in the picture: the pixels (of 320x200) that held one value for
// the frames before the one that first shows it and take another in it, while the rest moves
// on (the title's animation steps every refresh from its scene's start, and a text it carries
// takes its colours; the background where the text arrives stood still). Their brightness in
// the frame before and in the frame that shows the event (-1 where it moves on from there).
struct EventSignature {
    TimelineEvent event;
    std::vector<int> pixels;  // y * 320 + x
    std::vector<float> before, after;
};
std::vector<EventSignature> Signatures(const std::string& record_dir,
                                       const std::vector<TimelineEvent>& events);
// Every pixel of any signature, in order: what the capture watches.
std::vector<int> WatchedPixels(const std::vector<EventSignature>& signatures);
// The brightness the probe compares: about the luma, 0 to 2040.
inline float Brightness(int r, int g, int b) {
    return static_cast<float>(2 * r + 5 * g + b);
}
// Where the source pixel (x, y) of 320x200 is sampled on a screen showing it in `rect`: the
// middle of its enlargement.
int ScreenX(const Rect& rect, int x);
int ScreenY(const Rect& rect, int y);

// Records `source` (a monitor) and polls the framebuffer file's `watched` pixels until SIGTERM,
// into `dir`.
int Capture(const std::string& source, const std::string& fb_path, const Rect& rect,
            const std::vector<int>& watched, const std::string& dir);
// Compares a capture with a --record run of the same program; prints the offsets.
int Analyse(const std::string& record_dir, const std::string& record_log,
            const std::string& capture_dir, const std::string& label);
// The virtual clock's own offset: from a --record run's diagnostic log, each new row's first
// frame against the row's start.
int AnalyseVirtual(const std::string& diag_path, double refresh_hz);
